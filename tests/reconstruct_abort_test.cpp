// An abort in the middle of a dense reconstruction: the run stops after the model being
// written, every model on disk is whole (written through a temporary file renamed into place),
// and the project opens and reconstructs completely on the next run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "geometry/vtp_io.h"
#include "process/log.h"
#include "project/pixolt_doc.h"
#include "reconstruction/multi_image_reconstruction.h"
#include "support/atomic_file.h"
#include "synth/options.h"
#include "testing/block_cache.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// Sets the document's abort flag when the engine logs its second written model.
class AbortAfterModels : public process::OutputSink {
 public:
  // The flag is raised when the count of matching log lines reaches models, so the test chooses
  // where the run is cut.
  AbortAfterModels(CPixoltDoc& doc, int models) : m_doc(doc), m_models(models) {}
  void AddLine(const std::string& line) override {
    // The count rises only for lines with this text, and the equality holds once: with models at 2
    // the second such line sets the flag and later ones leave it alone.
    if (line.find("points added") != std::string::npos && ++m_seen == m_models) m_doc.m_bAbort = 1;
  }
  void Clear() override {}
  int Seen() const { return m_seen; }

 private:
  CPixoltDoc& m_doc;
  int m_models;
  int m_seen = 0;
};

// Installs the sink for one scope and sets it back to null on every way out, a failed ASSERT
// included, so that the log never keeps a pointer to a dead sink.
struct SinkGuard {
  explicit SinkGuard(process::OutputSink* sink) { process::SetOutputSink(sink); }
  ~SinkGuard() { process::SetOutputSink(nullptr); }
  SinkGuard(const SinkGuard&) = delete;
  SinkGuard& operator=(const SinkGuard&) = delete;
};

}  // namespace

TEST(ReconstructAbort, AbortMidRunLeavesWholeModelsAndTheNextRunCompletes) {
  pixolt::test::TempDir dir;
  pixolt::test::BlockRecipe recipe;
  recipe.synth = synth::QuickOptions(synth::Layout::Nadir, "", 800, 600, 12);
  recipe.synth.seed = 7;
  const pixolt::test::BlockCopy block = pixolt::test::CopyOfBlock(recipe, dir.path());
  // CopyOfBlock returns an empty copy when the making fails, so the test stops here instead of
  // opening a project that is not there.
  ASSERT_FALSE(block.project.empty());
  reconstruction::ReconstructionOptions options;
  options.step = 5;

  {
    // The scope ends the first document, engine and sink before the folder is examined and the
    // project is opened again.
    CPixoltDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(block.project.string()));
    // The sink is declared before its guard, so the guard is destroyed first and uninstalls it
    // while it still exists.
    AbortAfterModels sink(doc, 2);
    SinkGuard guard(&sink);
    reconstruction::CMultiImageReconstruction engine(&doc, nullptr, options);
    EXPECT_EQ(engine.Run(), reconstruction::ReconstructionStatus::Aborted);
    EXPECT_EQ(sink.Seen(), 2);
  }
  int models = 0;
  for (const auto& entry : fs::directory_iterator(block.folder / "models")) {
    // A leftover temporary file would mean that a write was cut off before its rename.
    EXPECT_FALSE(support::IsTempFileName(entry.path().filename().string())) << entry.path();
    if (entry.path().extension() != ".vtp") continue;
    ++models;
    geometry::VtpFileContent content;
    ASSERT_TRUE(geometry::ReadVtpPolyData(entry.path().string(), content)) << entry.path();
    EXPECT_GT(content.polyData->GetNumberOfPoints(), 0) << entry.path();
  }
  // Two models were logged before the stop, so exactly two files may be there.
  EXPECT_EQ(models, 2);
  const fs::path target = block.folder / (block.project.stem().string() + "_target.vtp");
  // The merged model belongs to a completed run only, so after the abort it must be absent.
  EXPECT_FALSE(fs::exists(target));

  // A new document reads the state from disk, so nothing kept in memory by the aborted run can
  // help this one.
  CPixoltDoc again;
  ASSERT_TRUE(again.OnOpenDocument(block.project.string()));
  reconstruction::CMultiImageReconstruction engine(&again, nullptr, options);
  EXPECT_EQ(engine.Run(), reconstruction::ReconstructionStatus::Completed);
  EXPECT_EQ(again.GetTargetModelPath(), target.string());
  geometry::VtpFileContent merged;
  ASSERT_TRUE(geometry::ReadVtpPolyData(target.string(), merged));
  EXPECT_GT(merged.polyData->GetNumberOfPoints(), 1000);
}

}  // namespace pixolt
