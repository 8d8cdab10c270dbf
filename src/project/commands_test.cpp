// The command table: texts, enable and check rules as functions of the document, and routing.

#include "project/commands.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <set>

#include "geometry/vtp_io.h"
#include "project/pixolt_doc.h"
#include "testing/test_env.h"

namespace pixolt {

using namespace project::commands;
using pixolt::test::TempDir;

namespace {

// Sets only the projection centre, the part that IsBlockScaled compares; the rest stays as the
// constructor leaves it.
COrientation OrientationAt(const geometry::Point3& centre) {
  COrientation o(1);
  o.SetN(centre);
  return o;
}

// A project in a temp folder whose images and models a test sets up as it needs.
class CommandRulesTest : public ::testing::Test {
 protected:
  // The document's path lies in the temp folder, the same folder in which MarkReconstructed places
  // its model files.
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    doc.SetPathName((dir / "site.pxo").string(), false);
  }
  // Registered handlers outlive the fixture, and some capture a test's local vector by reference.
  // Clearing every id of the table keeps a later test from calling one whose vector is gone.
  void TearDown() override {
    for (const Command& c : AllCommands()) SetCommandHandler(c.id, nullptr);
  }

  // The .tif is only named, not written. Take references to several images after the last
  // AddImage, since growing the container may move its elements.
  CPixoltImage& AddImage(const std::string& name) {
    doc.m_arrImages.emplace_back(&doc, (dir / (name + ".tif")).string());
    return doc.m_arrImages.back();
  }
  // Sets the flag and the orientation together, as the rules look at both. m_pOrientationT stays
  // untouched, so an image oriented here does not yet count as scaled.
  void Orient(CPixoltImage& img, const geometry::Point3& centre) {
    img.m_bOriented = 1;
    img.m_pOrientation = std::make_unique<COrientation>(OrientationAt(centre));
  }
  // The content is a dummy: the Reconstructed stage rests on a file of the right name, for img_001
  // "models/model_img_001.vtp".
  void MarkReconstructed(const CPixoltImage& img) {
    pixolt::test::WriteFile(dir / "models" / ("model_" + img.GetName() + ".vtp"), "x");
  }
  // Each point gets a vertex cell of its own, because VTK draws cells and not bare points. The
  // last point is (3, 1.5, 0.3), so the heights differ.
  static vtkSmartPointer<vtkPolyData> Cloud() {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto verts = vtkSmartPointer<vtkCellArray>::New();
    for (int i = 0; i < 4; ++i) {
      vtkIdType id = points->InsertNextPoint(i, i * 0.5, 0.1 * i);
      verts->InsertNextCell(1, &id);
    }
    auto cloud = vtkSmartPointer<vtkPolyData>::New();
    cloud->SetPoints(points);
    cloud->SetVerts(verts);
    return cloud;
  }
  // Writes a real VTP file, as LoadModel has to read it back. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  void LoadTargetModel() {
    ASSERT_TRUE(geometry::WriteVtpPolyData(Cloud(), doc.GetTargetModelPath()));
    ASSERT_NE(doc.LoadModel(doc.GetTargetModelPath()), nullptr);
  }
  // The state points at the fixture's document, so later changes to the document show through a
  // state made earlier. The frame flags keep their defaults.
  CommandState State() {
    CommandState s;
    s.doc = &doc;
    return s;
  }

  // Declared before doc so that it is destroyed after it: the folder outlives the document that
  // uses it.
  TempDir dir;
  CPixoltDoc doc;
};

TEST(CommandTable, IdsAreUniqueAndTheTabledTextsStandAsGiven) {
  std::set<int> ids;
  for (const Command& c : AllCommands()) {
    // insert reports false in `second` when the id is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_NE(c.enabled, nullptr) << c.id;
  }
  struct Row {
    int id;
    const char* ribbon;
    const char* tooltip;
    const char* menu;
    Owner owner;
  };
  // The ids are written as numbers, so a changed enumerator value fails here instead of moving
  // along with the table.
  const Row rows[] = {
      {57600, "&New", "Create new project", "&New\tCtrl+N", Owner::Application},
      {57601, "&Open", "Open existing project", "&Open...\tCtrl+O", Owner::Application},
      {57664, "&About", "Pixolt Information", "&About Pixolt...", Owner::Application},
      {32867, "&Export model", "", "&Export Model..", Owner::Document},
      {32771, "&Add Images", "Add images to project", "ID_WORKFLOW_ADDIMAGES\tCtrl + A", Owner::ChildFrame},
      {32811, "Do &Bundle", "Do bundle process", "ID_WORKFLOW_DOBUNDLE", Owner::ChildFrame},
      {32883, "&Scale by Pole", "Scale model by reference distance", "ID_WORKFLOW_SCALEORTHO",
       Owner::ChildFrame},
      {32794, "&GCP", "Import and setup Ground Control Points", "ID_WORKFLOW_GCP", Owner::ChildFrame},
      {32795, "&Reconstruct", "Run reconstruction on all images", "", Owner::ChildFrame},
      {32852, "&Model", "Toggle model view", "ID_SHOWHIDE_MODELS", Owner::ChildFrame},
      {32854, "", "Set points (pix) size", "ID_POINTSDIMSLIDER", Owner::ChildFrame},
      {32815, "&Output", "Toggle output window", "Output", Owner::MainFrame},
      {59393, "&Status bar", "Toggle status bar window", "&Status Bar", Owner::Framework},
      {32864, "&Test GPU", "", "&Test GPU support", Owner::MainFrame},
      {32869, "&User Data", "Set user personal data", "Report Data", Owner::MainFrame},
      {32866, "&Tutorial", "Help - Tutorial in italian language", "Tutorial", Owner::MainFrame},
      {32796, "", "", "ID_WORKFLOW_RUNRECONSTRUCTIONFROMSINGLEIMAGES", Owner::None},
  };
  for (const Row& r : rows) {
    const Command* c = FindCommand(r.id);
    // An ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(c, nullptr) << r.id;
    EXPECT_STREQ(c->ribbonText, r.ribbon) << r.id;
    EXPECT_STREQ(c->tooltip, r.tooltip) << r.id;
    EXPECT_STREQ(c->menuText, r.menu) << r.id;
    EXPECT_EQ(c->owner, r.owner) << r.id;
  }
  // The accelerator table's keys, and Ctrl+A that the Add Images menu entry announces.
  std::set<std::string> keys;
  // An empty string marks a command without an accelerator, so testing the first character is
  // enough. The set sorts the keys, which makes the table's order irrelevant.
  for (const Command& c : AllCommands())
    if (*c.accelerator) keys.insert(c.accelerator);
  EXPECT_EQ(keys, (std::set<std::string>{"Ctrl+A", "Ctrl+N", "Ctrl+O", "Ctrl+S"}));
  EXPECT_EQ(FindCommand(12345), nullptr);
  EXPECT_FALSE(IsEnabled(12345, CommandState{}));
}

TEST(CommandTable, ViewPresetsAndStylesInTheirOrder) {
  const std::vector<int>& presets = ViewPresetIds();
  ASSERT_EQ(presets.size(), 10u);
  std::vector<std::string> labels;
  labels.reserve(presets.size());
  for (int id : presets) labels.push_back(FindCommand(id)->ribbonText);
  // Ribbon order is not id order: Top (32839) comes before Front (32836), and S-W (32845) before
  // S-E (32844).
  EXPECT_EQ(labels, (std::vector<std::string>{"Top", "Bottom", "Front", "Back", "Left", "Right", "N-E", "N-W",
                                              "S-W", "S-E"}));
  EXPECT_EQ(FindCommand(32839)->ribbonText, std::string("Top"));
  EXPECT_EQ(FindCommand(32844)->ribbonText, std::string("S-E"));

  CommandState s;
  s.applicationLook = 213;
  for (int id = 210; id <= 218; ++id) {
    ASSERT_NE(FindCommand(id), nullptr);
    EXPECT_TRUE(FindCommand(id)->radio);
    // An empty optional is not equal to false, so the eight styles not chosen must answer
    // "unchecked" and not "has no check mark".
    EXPECT_EQ(IsChecked(id, s), id == 213) << id;
  }
  // Both ends of the range are kept, and the values one step outside, 209 and 219, fall back to
  // 216.
  EXPECT_EQ(NormaliseApplicationLook(210), 210);
  EXPECT_EQ(NormaliseApplicationLook(218), 218);
  EXPECT_EQ(NormaliseApplicationLook(209), 216);
  EXPECT_EQ(NormaliseApplicationLook(219), 216);
}

// The enable rule of the table, whether or not the command's work is built yet.
bool RuleAllows(int id, const CommandState& state) {
  // Calls the rule itself instead of IsEnabled. An unknown id gives false and is not dereferenced.
  const Command* c = FindCommand(id);
  return c && c->enabled(state);
}

TEST_F(CommandRulesTest, WithoutAProjectOnlyApplicationCommandsAreEnabled) {
  const CommandState none;
  for (int id : {32771, 32811, 32875, 32883, 32794, 32795, 32878, 32860, 32862, 32809,
                 32812, 32852, 32854, 32871, 32870, 32872, 32867, 57602, 57603, 32876})
    EXPECT_FALSE(RuleAllows(id, none)) << id;
  // An allowed rule is not yet a run: ExecuteCommand also wants a handler, and a document for
  // child-frame commands.
  for (int id : {57600, 57601, 57664, 57665, 32864, 32868, 32869, 32866, 32885, 32815, 59393, 32858, 32856,
                 32839, 216})
    EXPECT_TRUE(RuleAllows(id, none)) << id;
  // No tick without a project, whatever the defaults of a document would say.
  EXPECT_EQ(IsChecked(32809, none), false);
  EXPECT_EQ(IsChecked(32812, none), false);
  // New has no check mark at all, which differs from the unticked false of the two view commands
  // above.
  EXPECT_EQ(IsChecked(57600, none), std::nullopt);
}

TEST_F(CommandRulesTest, WorkflowCommandsFollowTheProjectAsItGrows) {
  // Commands whose rule changes along the way, and the state in which each becomes enabled.
  enum Stage { Empty, OneImage, Oriented, Reconstructed, TargetLoaded };
  // Each pair names the first stage at which the command is enabled; it must stay enabled in all
  // later ones. Empty means that an open project is enough.
  const std::pair<int, Stage> rules[] = {
      {32771, Empty},         {32811, OneImage},      {32875, Oriented},     {32883, Oriented},
      {32794, Oriented},      {32795, Oriented},      {32876, Empty},        {32860, Reconstructed},
      {32862, Reconstructed}, {32852, Reconstructed}, {32854, TargetLoaded}, {32871, TargetLoaded},
      {32867, TargetLoaded},  {32872, TargetLoaded},  {32809, Empty},        {32812, Empty},
  };
  // Stages compare by their order in the enum. For 32811, listed with OneImage, the expected value
  // is false at Empty (0 >= 1) and true from OneImage on. The state is built anew for each check.
  auto expectStage = [&](Stage stage) {
    for (const auto& [id, from] : rules)
      EXPECT_EQ(RuleAllows(id, State()), stage >= from) << id << " at " << stage;
    // Never enabled, whatever the project holds.
    EXPECT_FALSE(RuleAllows(32808, State()));
    EXPECT_FALSE(RuleAllows(32793, State()));
    EXPECT_FALSE(RuleAllows(32796, State()));
    EXPECT_FALSE(RuleAllows(32855, State()));
  };
  expectStage(Empty);
  AddImage("img_001");
  expectStage(OneImage);
  AddImage("img_002");
  // Only the second image is oriented, so a single oriented image anywhere in the list has to be
  // enough.
  Orient(doc.m_arrImages[1], geometry::Point3(1, 2, 3));
  expectStage(Oriented);
  // The model file belongs to the first image, which is not oriented: the reconstruction rules
  // must not ask for both on the same image.
  MarkReconstructed(doc.m_arrImages[0]);
  expectStage(Reconstructed);
  // No bundle model is loaded here, so 32872 becomes enabled through the target model alone.
  LoadTargetModel();
  expectStage(TargetLoaded);
  // Anaglyph needs a render window, which a document without a view does not have.
  EXPECT_FALSE(RuleAllows(32870, State()));
}

TEST_F(CommandRulesTest, MeasuringNeedsTheTargetOrAScaledBundleModel) {
  AddImage("a");
  AddImage("b");
  // Both references are taken after the second AddImage, which could otherwise invalidate the
  // first one.
  CPixoltImage& a = doc.m_arrImages[0];
  CPixoltImage& b = doc.m_arrImages[1];
  Orient(a, geometry::Point3(10, 20, 30));
  Orient(b, geometry::Point3(1, 1, 1));
  doc.m_bBundleModelLoaded = 1;
  EXPECT_FALSE(RuleAllows(32872, State()));  // no scaled orientations at all

  // The first oriented image with both orientations decides: a has the same centre in both.
  a.m_pOrientationT = std::make_unique<COrientation>(OrientationAt(geometry::Point3(10, 20, 30.000005)));
  // b's centres differ by 4 in each coordinate, yet the answer stays false: a comes first, and its
  // difference of 0.000005 is below the limit of 0.00001.
  b.m_pOrientationT = std::make_unique<COrientation>(OrientationAt(geometry::Point3(5, 5, 5)));
  EXPECT_FALSE(IsBlockScaled(doc));
  EXPECT_FALSE(RuleAllows(32872, State()));

  // Now y differs by 0.00002, above the limit; one coordinate is enough.
  a.m_pOrientationT = std::make_unique<COrientation>(OrientationAt(geometry::Point3(10, 20.00002, 30)));
  EXPECT_TRUE(IsBlockScaled(doc));
  EXPECT_TRUE(RuleAllows(32872, State()));
  // The block is still scaled, but without the bundle model or a target model there is nothing to
  // measure on.
  doc.m_bBundleModelLoaded = 0;
  EXPECT_FALSE(RuleAllows(32872, State()));

  // An image with both orientations that is not (or no longer) oriented does not count.
  a.m_bOriented = 0;
  doc.m_bBundleModelLoaded = 1;
  EXPECT_TRUE(IsBlockScaled(doc));  // b decides now
  // b now has equal centres. a still holds a differing pair but is skipped as not oriented, so the
  // result turns false.
  b.m_pOrientationT = std::make_unique<COrientation>(OrientationAt(geometry::Point3(1, 1, 1)));
  EXPECT_FALSE(IsBlockScaled(doc));
}

TEST_F(CommandRulesTest, CheckMarksFollowTheDocumentAndTheFrame) {
  CommandState s = State();
  // The three flags are set explicitly and not all alike, so the test depends neither on the
  // document's defaults nor on one rule reading another's flag.
  doc.m_bShowBundleModel = 0;
  doc.m_bShowCameraPositions = 1;
  doc.m_bShowSurfaces = 0;
  EXPECT_EQ(IsChecked(32809, s), false);
  EXPECT_EQ(IsChecked(32812, s), true);
  EXPECT_EQ(IsChecked(32852, s), false);
  // The same state object must show the new value, since the rules read the document at the time
  // of the call.
  doc.m_bShowBundleModel = 1;
  EXPECT_EQ(IsChecked(32809, s), true);

  EXPECT_EQ(IsChecked(32871, s), false);
  EXPECT_EQ(IsChecked(32870, s), false);
  // The model comes first because colouring by elevation needs a loaded target, as the enable rule
  // of 32871 does.
  LoadTargetModel();
  ASSERT_TRUE(doc.ToggleColorByElevation());
  EXPECT_EQ(IsChecked(32871, s), true);

  // Each flag is set to the opposite of its default, so a rule that ignored the state would fail.
  s.outputVisible = true;
  s.statusBarVisible = false;
  s.measuring = true;
  EXPECT_EQ(IsChecked(32815, s), true);
  EXPECT_EQ(IsChecked(59393, s), false);
  EXPECT_EQ(IsChecked(32872, s), true);
}

TEST_F(CommandRulesTest, HandlersRunOnlyWhenTheCommandIsEnabledAndHasItsDocument) {
  std::vector<std::pair<int, CPixoltDoc*>> calls;
  // Every handler records its id, copied into the lambda, and the document it was given. Refused
  // commands must leave no entry in calls.
  for (int id : {32771, 32811, 32858, 32864, 32796})
    SetCommandHandler(id, [&calls, id](CPixoltDoc* d) { calls.emplace_back(id, d); });

  EXPECT_FALSE(ExecuteCommand(32771, CommandState{}));  // project command, no project
  EXPECT_FALSE(ExecuteCommand(32856, CommandState{}));  // always enabled, but needs the project
  EXPECT_TRUE(ExecuteCommand(32864, CommandState{}));   // main frame command without a project
  EXPECT_FALSE(ExecuteCommand(32811, State()));         // no image yet
  EXPECT_FALSE(ExecuteCommand(32796, State()));         // listed, handled nowhere
  EXPECT_TRUE(ExecuteCommand(32771, State()));
  AddImage("a");
  EXPECT_TRUE(ExecuteCommand(32811, State()));
  // Order and document both count: the main-frame command ran with null, the other two with the
  // fixture's document.
  const std::vector<std::pair<int, CPixoltDoc*>> expected = {{32864, nullptr}, {32771, &doc}, {32811, &doc}};
  EXPECT_EQ(calls, expected);

  // A command is routed but does nothing until its handler is registered.
  EXPECT_FALSE(HasCommandHandler(32812));
  EXPECT_FALSE(ExecuteCommand(32812, State()));
  SetCommandHandler(32812, [&calls](CPixoltDoc* d) { calls.emplace_back(32812, d); });
  EXPECT_TRUE(ExecuteCommand(32812, State()));
  // An empty function removes the entry, so HasCommandHandler turns false again.
  SetCommandHandler(32812, nullptr);
  EXPECT_FALSE(HasCommandHandler(32812));
  // Three calls from the first part and one from 32812; the attempt before its registration added
  // none.
  EXPECT_EQ(calls.size(), 4u);

  EXPECT_EQ(CommandTooltip(57600), "Create new project");
}

}  // namespace

}  // namespace pixolt
