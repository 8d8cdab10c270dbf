// Build Fotrix over a small project whose per-image models are written by the test (a camera
// looking down at a plane): which images get containers, the messages and log lines, the
// overwrite question, Abort, and the choice of the container that View Fotrix opens.

#include "reconstruction/fotrix_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>

#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include "fotrix/fotrix_model.h"
#include "fotrix/fotrix_pick.h"
#include "geometry/vtp_io.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress_recorder.h"
#include "project/import_test_util.h"
#include "project/pixolt_doc.h"
#include "project/project_info.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::TempDir;

namespace {

// Keeps the log lines in memory for the tests. Clear does nothing, so a clear from the code under
// test cannot lose lines; a test that wants a fresh log empties the vector itself.
class Lines : public process::OutputSink {
 public:
  void AddLine(const std::string& line) override { lines.push_back(line); }
  void Clear() override {}
  bool Has(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::vector<std::string> lines;
};

// The offset between the local frame of the model points and block coordinates; picked positions
// must include it.
const geometry::Point3 kOrigin(1000.0, 2000.0, 300.0);

// Project "proj" of three 320 x 240 photographs "a", "ab", "c", all bundled with a camera 50 m
// above the plane z = 0; "ab" and "c" have models, "a" only a stale model name (its title is
// part of "ab"'s model name, so it counts as reconstructed without a model of its own).
class FotrixBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prompt and the log sink are replaced before the project is made, so messages from its
    // setup are caught as well.
    platform::SetPrompt(prompt);
    process::SetOutputSink(&log);
    doc = pixolt::test::MakeProject(dir / "proj", pixolt::test::IdealPassport(320, 240));
    ASSERT_TRUE(doc);
    fs::create_directories(dir / "proj" / "models");
    const char* names[] = {"a", "ab", "c"};
    for (int i = 0; i < 3; ++i) {
      const std::string photo = pixolt::test::WritePhotograph(dir / "in" / (std::string(names[i]) + ".jpg"),
                                                              pixolt::test::DrawPhotograph(320, 240, i));
      ASSERT_TRUE(doc->AddImage(photo));
      CPixoltImage& image = doc->m_arrImages.back();
      COrientation o(1);
      ASSERT_TRUE(o.BuildINTWithoutDistortion(*doc->m_pIdealPassport));
      // The cameras stand 10 m apart in x, at 50 m height.
      o.SetN(geometry::Point3(10.0 * i, 0.0, 50.0));
      o.SetRotMat(geometry::Matrix3::Identity());
      image.m_bOriented = 1;
      image.m_pOrientation = std::make_unique<COrientation>(o);
      // The scaled orientation equals the bundled one, so models and expected picks can be
      // computed from either. Without it no image would be eligible.
      image.m_pOrientationT = std::make_unique<COrientation>(o);
      // Gives "model_000_a-001", "model_001_ab-001" and "model_002_c-001", the pattern from which
      // the build reads the image titles.
      image.m_strModelName = "model_00" + std::to_string(i) + "_" + names[i] + "-001";
      // "a" gets no file, which makes it the image that is tried and then counted as skipped.
      if (i > 0) WriteModel(image);
    }
  }
  // The sink is a plain pointer to the fixture's log member, so it must be withdrawn before the
  // fixture is destroyed.
  void TearDown() override {
    process::SetOutputSink(nullptr);
    platform::SetPrompt(nullptr);
  }

  // The plane's points every 8 pixels, local frame.
  void WriteModel(const CPixoltImage& image) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
    rgb->SetName("RGB");
    rgb->SetNumberOfComponents(3);
    const COrientation& o = *image.m_pOrientationT;
    for (int y = 4; y < 240; y += 8)
      for (int x = 4; x < 320; x += 8) {
        const geometry::Vector3 ray = o.PixToVec3d(geometry::Point2(x, y));
        // Scaling the ray by height over ray.z cancels z: with N.z = 50 and ray.z = -1 the point
        // is N + 50 * ray, at z = 0. The sign of the ray does not matter.
        const geometry::Point3 p(o.GetN() - ray * (o.GetN().z() / ray.z()));
        const vtkIdType id = points->InsertNextPoint(p.x(), p.y(), p.z());
        cells->InsertNextCell(1, &id);
        const unsigned char c[3] = {200, 100, 50};
        rgb->InsertNextTypedTuple(c);
      }
    auto model = vtkSmartPointer<vtkPolyData>::New();
    model->SetPoints(points);
    model->SetVerts(cells);
    model->GetPointData()->SetScalars(rgb);
    ASSERT_TRUE(geometry::WriteVtpPolyData(
        model, (dir / "proj" / "models" / (image.m_strModelName + ".vtp")).string(), kOrigin));
  }

  // The mixed-case extension has to match the written files exactly on a case-sensitive file
  // system.
  fs::path Container(const std::string& title) const { return dir / "proj" / "Fotrix" / (title + ".fRix"); }

  // Members are destroyed in reverse order, so the folder outlives the document that works in it.
  TempDir dir;
  std::shared_ptr<platform::ScriptedPrompt> prompt = std::make_shared<platform::ScriptedPrompt>();
  std::shared_ptr<process::RecordingProgressRunner> runner =
      std::make_shared<process::RecordingProgressRunner>();
  // Initialised from runner, so it has to stay declared after it.
  process::ScopedProgressRunner scopedRunner{runner};
  Lines log;
  std::unique_ptr<CPixoltDoc> doc;
};

}  // namespace

TEST_F(FotrixBuildTest, EveryModelGetsAContainerThatPicksTheSurface) {
  const reconstruction::FotrixBuildResult result = reconstruction::BuildFotrixModels(*doc);
  EXPECT_EQ(result.status, reconstruction::FotrixBuildStatus::Completed);
  EXPECT_EQ(result.built, 2);
  // "a" has a model name and counts as reconstructed, but no model file carries its title, so
  // BuildFotrixModel returns 0 for it.
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(reconstruction::ModelFilesOfImage(doc->m_arrImages[0]).size(), 0u);
  EXPECT_TRUE(log.Has("Start fotrix reconstruction process..."));
  EXPECT_TRUE(log.Has("a skipped"));
  EXPECT_TRUE(log.Has("ab built"));
  EXPECT_TRUE(log.Has("c built"));
  EXPECT_TRUE(log.Has("2 Fotrix model built\n1 models skipped\nProcess Time: "));
  EXPECT_TRUE(log.Has("End fotrix process. Elapsed time: "));
  ASSERT_FALSE(prompt->log.empty());
  // rfind with position 0 tests for a prefix; the elapsed time that follows differs from run to
  // run.
  EXPECT_EQ(prompt->log.back().text.rfind("2 Fotrix model built\nProcess Time: ", 0), 0u)
      << prompt->log.back().text;
  // Each image has its step, including "a", which gets no container.
  EXPECT_EQ(runner->StepTexts(), (std::vector<std::string>{"(1/3) a", "(2/3) ab", "(3/3) c"}));
  std::map<std::string, std::string> info;
  project::ReadProjectInfo(*doc, info);
  EXPECT_EQ(info["Fotrix models"], "2");

  fotrix::FotrixModel model;
  ASSERT_EQ(fotrix::ReadFotrixModel(Container("model_001_ab-001").string(), model),
            fotrix::FotrixReadStatus::Ok);
  EXPECT_EQ(model.projectName, "proj");
  EXPECT_EQ(model.imageTitle, "ab");
  EXPECT_EQ(model.origin, kOrigin);
  // WriteModel takes x = 4..316 and y = 4..236 in steps of 8, which makes 40 columns and 30 rows.
  EXPECT_EQ(model.points.size(), 40u * 30u);
  const cv::Mat photo = cv::imdecode(model.photo, cv::IMREAD_COLOR);
  EXPECT_EQ(photo.cols, 320);
  EXPECT_EQ(photo.rows, 240);
  // A pixel between the points: where its ray meets the plane, in block coordinates.
  const geometry::Point2 pixel(101.3, 57.9);
  // The pixel lies between the model columns x = 100 and 108 and the rows y = 52 and 60, so no
  // stored point answers the pick directly.
  const auto picked = fotrix::CFotrixPicker(model).PickBlock(pixel);
  ASSERT_TRUE(picked);
  const COrientation& o = *doc->m_arrImages[1].m_pOrientationT;
  const geometry::Vector3 ray = o.PixToVec3d(pixel);
  // The same plane intersection as in WriteModel, moved by kOrigin because PickBlock answers in
  // block coordinates.
  const geometry::Point3 truth(o.GetN() - ray * (o.GetN().z() / ray.z()) + kOrigin);
  EXPECT_LT((*picked - truth).norm(), 0.01);
}

TEST_F(FotrixBuildTest, TheOverwriteQuestionKeepsOrReplacesEveryEarlierContainer) {
  ASSERT_EQ(reconstruction::BuildFotrixModels(*doc).built, 2);
  // Neither the upper-case extension nor a name outside the model pattern may protect a file from
  // the clearing.
  pixolt::test::WriteFile(dir / "proj" / "Fotrix" / "stale.FRIX", "old");
  const std::string before = pixolt::test::ReadFile(Container("model_002_c-001"));

  prompt->answers = {false};
  EXPECT_EQ(reconstruction::BuildFotrixModels(*doc).status, reconstruction::FotrixBuildStatus::Declined);
  EXPECT_TRUE(prompt->Saw("Do you want to overwrite previous Fotrix model?"));
  EXPECT_TRUE(fs::exists(dir / "proj" / "Fotrix" / "stale.FRIX"));
  // Still the one run from the first build: declining returns before the dialog opens.
  EXPECT_EQ(runner->runs, 1);

  prompt->answers = {true};
  const reconstruction::FotrixBuildResult again = reconstruction::BuildFotrixModels(*doc);
  EXPECT_EQ(again.status, reconstruction::FotrixBuildStatus::Completed);
  EXPECT_EQ(again.built, 2);
  EXPECT_FALSE(fs::exists(dir / "proj" / "Fotrix" / "stale.FRIX"));
  // A rebuild from the same input gives the same bytes, so nothing that changes between runs, such
  // as a time, may go into a container.
  EXPECT_EQ(pixolt::test::ReadFile(Container("model_002_c-001")), before);
}

TEST_F(FotrixBuildTest, AbortStopsBeforeTheNextImageAndNoReconstructionBuildsNothing) {
  // The runner raises the abort during the progress steps, and the default answer confirms it. The
  // loop must then stop before it reaches "c".
  runner->abortAtStep = 1;
  prompt->defaultAnswer = true;  // "Do you want to abort current process?"
  const reconstruction::FotrixBuildResult aborted = reconstruction::BuildFotrixModels(*doc);
  EXPECT_EQ(aborted.status, reconstruction::FotrixBuildStatus::Aborted);
  EXPECT_FALSE(fs::exists(Container("model_002_c-001")));
  EXPECT_TRUE(prompt->Saw("Process aborted by user"));
  // The second half of this test needs the cleared flag, or its build would end as aborted too.
  EXPECT_EQ(doc->m_bAbort, 0);

  runner->abortAtStep.reset();
  fs::remove_all(dir / "proj" / "models");
  fs::remove_all(dir / "proj" / "Fotrix");
  // Emptied so that the summary found below can only come from the second build.
  log.lines.clear();
  const reconstruction::FotrixBuildResult none = reconstruction::BuildFotrixModels(*doc);
  EXPECT_EQ(none.status, reconstruction::FotrixBuildStatus::Completed);
  EXPECT_EQ(none.built, 0);
  // Zero skipped, not three: with no model files left the images are no longer eligible, so
  // BuildFotrixModel is not tried on them.
  EXPECT_EQ(none.skipped, 0);
  EXPECT_TRUE(log.Has("0 Fotrix model built - Process Time: "));
}

TEST_F(FotrixBuildTest, ViewOpensTheSelectedImagesContainerOrSaysWhyNot) {
  // Each start is recorded as the program followed by its arguments; no process is launched.
  std::vector<std::vector<std::string>> started;
  const reconstruction::ProgramStarter start = [&](const std::string& program,
                                                   const std::vector<std::string>& args) {
    std::vector<std::string> call = {program};
    call.insert(call.end(), args.begin(), args.end());
    started.push_back(call);
    return true;
  };
  const std::string viewer = (dir / "viewer").string();
  pixolt::test::WriteFile(viewer, "#!/bin/sh\n");
  using S = reconstruction::FotrixViewStatus;

  // Nothing has been built yet, so the Fotrix folder offers no container.
  EXPECT_EQ(reconstruction::ViewFotrixModel(*doc, -1, viewer, start), S::NoModel);
  EXPECT_TRUE(prompt->Saw("No fotrix model found"));
  ASSERT_EQ(reconstruction::BuildFotrixModels(*doc).built, 2);
  const std::string ab = Container("model_001_ab-001").string(), c = Container("model_002_c-001").string();

  EXPECT_EQ(reconstruction::ViewFotrixModel(*doc, 2, viewer, start), S::Started);
  EXPECT_EQ(reconstruction::ViewFotrixModel(*doc, 0, viewer, start), S::Started);  // "a" has none: the first
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], (std::vector<std::string>{viewer, c}));
  EXPECT_EQ(started[1], (std::vector<std::string>{viewer, ab}));

  // Image 1 has a good container, so the check gets as far as the viewer path.
  EXPECT_EQ(reconstruction::ViewFotrixModel(*doc, 1, (dir / "none").string(), start), S::NoViewer);
  EXPECT_TRUE(
      prompt->Saw("Unable to find '" + (dir / "none").string() + "'\nPlease contact Tessaro Software"));

  // A truncated container and one of another project are named and not opened; the files stay.
  const std::string bytes = pixolt::test::ReadFile(ab);
  // Cutting the file to a third of its length makes the reader report it as truncated.
  pixolt::test::WriteFile(ab, bytes.substr(0, bytes.size() / 3));
  EXPECT_EQ(reconstruction::ViewFotrixModel(*doc, 1, viewer, start), S::Unreadable);
  EXPECT_TRUE(prompt->Saw("The Fotrix model \"model_001_ab-001.fRix\" is truncated."));
  fotrix::FotrixModel other;
  ASSERT_EQ(fotrix::ReadFotrixModel(c, other), fotrix::FotrixReadStatus::Ok);
  // The image title stays "c", which the project does have, so the project name alone causes the
  // refusal.
  other.projectName = "elsewhere";
  ASSERT_TRUE(fotrix::WriteFotrixModel(c, other));
  EXPECT_EQ(reconstruction::ViewFotrixModel(*doc, 2, viewer, start), S::OtherProject);
  EXPECT_TRUE(prompt->Saw("The Fotrix model \"model_002_c-001.fRix\" belongs to another project."));
  // Still the two starts from above: none of the failing calls reached the starter.
  EXPECT_EQ(started.size(), 2u);
  // The damaged container is left as it was, neither removed nor rewritten.
  EXPECT_EQ(pixolt::test::ReadFile(ab).size(), bytes.size() / 3);
}

}  // namespace pixolt
