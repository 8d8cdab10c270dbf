/*
 * Holds the application's commands in one table and runs them by id. Each row joins the texts of a
 * command with its owner, a rule that tells whether it is enabled and, for toggles, a rule that
 * tells whether it is checked; the rules look only at the CommandState passed in and what its
 * document leads to. Handlers are registered separately in a map guarded by a mutex, so a row can
 * exist without one. ExecuteCommand brings both together: it finds the row, tests the rule again,
 * copies the handler and calls it.
 */
#include "project/commands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "project/pixolt_doc.h"
#include "support/path_utils.h"

namespace pixolt {

namespace project::commands {

// ---------------------------------------------------------------- rules

bool Always(const CommandState&) {
  return true;
}
// For commands that keep their row, and with it their texts, but can't be run: ExecuteCommand
// turns them away even if a handler is registered.
bool Never(const CommandState&) {
  return false;
}
bool HasProject(const CommandState& s) {
  return s.doc != nullptr;
}
// The document is tested first here and in the rules below, because the state has a null document
// while no project is open.
bool HasImage(const CommandState& s) {
  return s.doc && !s.doc->m_arrImages.empty();
}
bool HasOrientedImage(const CommandState& s) {
  return s.doc && s.doc->HasOrientedImage();
}
bool HasReconstructedImage(const CommandState& s) {
  return s.doc && s.doc->HasReconstructedImage();
}
bool HasTargetModel(const CommandState& s) {
  return s.doc && s.doc->GetTargetModel() != nullptr;
}
bool HasRenderWindow(const CommandState& s) {
  return s.doc && s.doc->HasRenderWindow();
}
// Both ways of getting the folder must end in a separator, since the next part is appended as it
// is. With project folder "/p/", name "A" and no bundle folder yet, the result is
// "/p/Bundle/A.atout".
std::string BundleReportPath(const CPixoltDoc& doc) {
  // The bundle folder's letter case depends on what wrote it first; look, never create.
  std::string folder = support::FindSubfolderNoCase(doc.GetProjectFolder(), "Bundle");
  if (folder.empty()) folder = doc.GetProjectFolder() + "Bundle/";
  return folder + doc.GetProjectName() + ".atout";
}
bool HasBundleReport(const CommandState& s) {
  // With an error code the check yields false on a file system error instead of throwing out of a
  // state query. The disk is asked at each call, so the command becomes available as soon as the
  // report exists.
  std::error_code ec;
  return s.doc && std::filesystem::is_regular_file(BundleReportPath(*s.doc), ec);
}

// Compares the two positions stored for an image, which ReadBundleOrientations sets equal. The
// first image that is oriented and has both decides for the whole block; without such an image the
// block counts as unscaled.
bool IsBlockScaled(const CPixoltDoc& doc) {
  for (const CPixoltImage& img : doc.m_arrImages) {
    if (!img.m_bOriented || !img.m_pOrientation || !img.m_pOrientationT) continue;
    const geometry::Point3& a = img.m_pOrientation->GetN();
    const geometry::Point3& b = img.m_pOrientationT->GetN();
    // One coordinate is enough. 1.0 against 1.00002 differs by 0.00002 and counts as scaled; 1.0
    // against 1.000005 stays within the tolerance.
    for (int i = 0; i < 3; ++i)
      if (std::fabs(a[i] - b[i]) > 0.00001) return true;
    return false;
  }
  return false;
}

// A target model is enough by itself. Without one, the bundle model must be loaded and the block
// scaled.
bool CanMeasure(const CommandState& s) {
  if (!s.doc) return false;
  if (s.doc->GetTargetModel()) return true;
  return s.doc->m_bBundleModelLoaded && IsBlockScaled(*s.doc);
}

namespace {

bool BundleModelShown(const CommandState& s) {
  return s.doc && s.doc->m_bShowBundleModel;
}
bool CameraPositionsShown(const CommandState& s) {
  return s.doc && s.doc->m_bShowCameraPositions;
}
bool SurfacesShown(const CommandState& s) {
  return s.doc && s.doc->m_bShowSurfaces;
}
bool ColoredByElevation(const CommandState& s) {
  return s.doc && s.doc->IsColoredByElevation();
}
// The render window is checked before the anaglyph state is asked for, so without a window the
// item shows as unchecked.
bool AnaglyphOn(const CommandState& s) {
  return s.doc && s.doc->HasRenderWindow() && s.doc->IsAnaglyphOn();
}
// This flag and the two below come from the state itself and not from the document, so they work
// with no project open.
bool Measuring(const CommandState& s) {
  return s.measuring;
}
bool OutputVisible(const CommandState& s) {
  return s.outputVisible;
}
bool StatusBarVisible(const CommandState& s) {
  return s.statusBarVisible;
}

// A rule receives nothing but the state, so the look it compares with has to be part of the
// function: one instance for each look.
template <int Look>
bool LookIs(const CommandState& s) {
  return s.applicationLook == Look;
}

using O = Owner;

// The rows are aggregates, so the order of the values must follow the members of Command. A null
// checked rule marks a command without a check mark. A rule of Always on a child frame command,
// such as the view presets, still does not let it run without a document, because ExecuteCommand
// tests the owner as well.
std::vector<Command> BuildTable() {
  // clang-format off
  std::vector<Command> t = {
    // id, ribbon text, tooltip, menu text, owner, enabled, checked
    {ID_FILE_NEW, "&New", "Create new project", "&New\tCtrl+N", O::Application, Always, nullptr, false, "Ctrl+N", "new"},
    {ID_FILE_OPEN, "&Open", "Open existing project", "&Open...\tCtrl+O", O::Application, Always, nullptr, false, "Ctrl+O", "open"},
    {ID_FILE_CLOSE, "", "", "&Close", O::Framework, HasProject, nullptr, false, "", "close"},
    {ID_FILE_SAVE, "&Save", "", "&Save\tCtrl+S", O::Framework, HasProject, nullptr, false, "Ctrl+S", "save"},
    {ID_APP_EXIT, "&Exit", "", "E&xit", O::Framework, Always, nullptr, false, "", "exit"},
    {ID_APP_ABOUT, "&About", "Pixolt Information", "&About Pixolt...", O::Application, Always, nullptr, false, "", "about"},
    {ID_EXPORT_MODEL, "&Export model", "", "&Export Model..", O::Document, HasTargetModel, nullptr, false, "", "export"},

    {ID_WORKFLOW_ADDIMAGES, "&Add Images", "Add images to project", "ID_WORKFLOW_ADDIMAGES\tCtrl + A", O::ChildFrame, HasProject, nullptr, false, "Ctrl+A", "add-images"},
    {ID_WORKFLOW_DOBUNDLE, "Do &Bundle", "Do bundle process", "ID_WORKFLOW_DOBUNDLE", O::ChildFrame, HasImage, nullptr, false, "", "bundle"},
    {ID_WORKFLOW_SCALEMODEL, "&Scale Model", "Scale model by reference distance", "ID_WORKFLOW_SCALEMODEL", O::ChildFrame, HasOrientedImage, nullptr, false, "", "scale-model"},
    {ID_WORKFLOW_SCALEORTHO, "&Scale by Pole", "Scale model by reference distance", "ID_WORKFLOW_SCALEORTHO", O::ChildFrame, HasOrientedImage, nullptr, false, "", "scale-pole"},
    {ID_WORKFLOW_GCP, "&GCP", "Import and setup Ground Control Points", "ID_WORKFLOW_GCP", O::ChildFrame, HasOrientedImage, nullptr, false, "", "gcp"},
    {ID_WORKFLOW_RECONSTRUCT, "&Reconstruct", "Run reconstruction on all images", "", O::ChildFrame, HasOrientedImage, nullptr, false, "", "reconstruct"},
    {ID_WORKFLOW_VIEWBUNDLEREPORT, "Bundle &Report", "View the bundle adjustment report", "ID_WORKFLOW_VIEWBUNDLEREPORT", O::ChildFrame, HasBundleReport, nullptr, false, "", "report"},
    {ID_WORKFLOW_CLEAN, "", "", "ID_WORKFLOW_CLEAN", O::ChildFrame, Always, nullptr, false, "", "clean"},
    {ID_WORKFLOW_BUILDFOTRIX, "", "Build Fotrix Models", "ID_WORKFLOW_BUILDFOTRIX", O::ChildFrame, HasReconstructedImage, nullptr, false, "", ""},
    {ID_WORKFLOW_VIEWFOTRIXMODEL, "", "", "ID_WORKFLOW_VIEWFOTRIXMODEL", O::ChildFrame, HasReconstructedImage, nullptr, false, "", ""},
    {ID_WORKFLOW_BUILDMESH, "", "", "ID_WORKFLOW_BUILDMESH", O::ChildFrame, Never, nullptr, false, "", ""},
    {ID_VIEW_TEXTURES, "", "", "Textures", O::ChildFrame, Never, nullptr, false, "", ""},
    {ID_WORKFLOW_RUNRECONSTRUCTIONFROMSINGLEIMAGES, "", "", "ID_WORKFLOW_RUNRECONSTRUCTIONFROMSINGLEIMAGES", O::None, Never, nullptr, false, "", ""},
    {ID_WORKFLOW_RUNRECONSTRUCTION, "", "", "ID_WORKFLOW_RUNRECONSTRUCTION", O::None, Never, nullptr, false, "", ""},

    {ID_VIEW_BUNDLEMODEL, "&Bundle Model", "Toggle bundle view", "Bundle Model", O::ChildFrame, HasProject, BundleModelShown, false, "", "bundle-model"},
    {ID_VIEW_CAMERAPOSITIONS, "Camera &Positions", "Toggle camera positions view", "Camera Positions", O::ChildFrame, HasProject, CameraPositionsShown, false, "", "cameras"},
    {ID_SHOWHIDE_MODELS, "&Model", "Toggle model view", "ID_SHOWHIDE_MODELS", O::ChildFrame, HasReconstructedImage, SurfacesShown, false, "", "model"},
    {ID_POINTSDIMSLIDER, "", "Set points (pix) size", "ID_POINTSDIMSLIDER", O::ChildFrame, HasTargetModel, nullptr, false, "", ""},
    {ID_COLOR_BY_ELEVATION, "Color by &elevation", "Toggle colors by elevation", "Color by elevation", O::ChildFrame, HasTargetModel, ColoredByElevation, false, "", "elevation"},
    {ID_ANAGLYPH, "&Anaglyph", "Toggle anaglyph view", "Anaglyph", O::ChildFrame, HasRenderWindow, AnaglyphOn, false, "", "anaglyph"},
    {ID_MEASURE_DISTANCE, "&Measure distance", "Measure distance", "Measure Distance", O::ChildFrame, CanMeasure, Measuring, false, "", "measure"},

    {ID_VIEW_TOP, "Top", "", "Top", O::ChildFrame, Always, nullptr, false, "", "view-top"},
    {ID_VIEW_BOTTOM, "Bottom", "", "Bottom", O::ChildFrame, Always, nullptr, false, "", "view-bottom"},
    {ID_VIEW_FRONT, "Front", "", "Front", O::ChildFrame, Always, nullptr, false, "", "view-front"},
    {ID_VIEW_BACK, "Back", "", "Back", O::ChildFrame, Always, nullptr, false, "", "view-back"},
    {ID_VIEW_LEFT, "Left", "", "Left", O::ChildFrame, Always, nullptr, false, "", "view-left"},
    {ID_VIEW_RIGHT, "Right", "", "Right", O::ChildFrame, Always, nullptr, false, "", "view-right"},
    {ID_VIEW_NE, "N-E", "", "N-E", O::ChildFrame, Always, nullptr, false, "", "view-ne"},
    {ID_VIEW_NW, "N-W", "", "N-W", O::ChildFrame, Always, nullptr, false, "", "view-nw"},
    {ID_VIEW_SW, "S-W", "", "S-W", O::ChildFrame, Always, nullptr, false, "", "view-sw"},
    {ID_VIEW_SE, "S-E", "", "S-E", O::ChildFrame, Always, nullptr, false, "", "view-se"},
    {ID_WINDOW_SWITCHBCKCOLOR, "&Background Color", "", "ID_WINDOW_SWITCHBCKCOLOR", O::ChildFrame, Always, nullptr, false, "", ""},
    {ID_PROJECT_INFO, "&Project Info", "Get information about current project", "&Project Info", O::ChildFrame, HasProject, nullptr, false, "", "project-info"},

    {ID_VIEW_OUTPUTWND, "&Output", "Toggle output window", "Output", O::MainFrame, Always, OutputVisible, false, "", ""},
    {ID_VIEW_STATUS_BAR, "&Status bar", "Toggle status bar window", "&Status Bar", O::Framework, Always, StatusBarVisible, false, "", ""},
    {ID_TEST_GPU, "&Test GPU", "", "&Test GPU support", O::MainFrame, Always, nullptr, false, "", "gpu-test"},
    {ID_VIEW_GPU_STATUS, "&GPU Status", "", "View GPU Status", O::MainFrame, Always, nullptr, false, "", "gpu-status"},
    {ID_USER_DATA, "&User Data", "Set user personal data", "Report Data", O::MainFrame, Always, nullptr, false, "", "user-data"},
    {ID_HELP_TUTORIAL, "&Tutorial", "Help - Tutorial in italian language", "Tutorial", O::MainFrame, Always, nullptr, false, "", "tutorial"},
    {ID_PASSPORT_CALIBRATION, "&Passport Extraction", "", "ID_PASSPORT_CALIBRATION", O::MainFrame, Always, nullptr, false, "", "passport"},

    {ID_WINDOW_NEW, "", "", "&New Window", O::Framework, Never, nullptr, false, "", ""},
    {ID_WINDOW_CASCADE, "", "", "&Cascade", O::Framework, HasProject, nullptr, false, "", ""},
    {ID_WINDOW_TILE_HORZ, "", "", "&Tile", O::Framework, HasProject, nullptr, false, "", ""},
    {ID_WINDOW_ARRANGE, "", "", "&Arrange Icons", O::Framework, HasProject, nullptr, false, "", ""},
    {ID_WINDOW_SPLIT, "", "", "S&plit", O::Framework, Never, nullptr, false, "", ""},
  };
  // clang-format on
  static const Rule kLooks[] = {LookIs<210>, LookIs<211>, LookIs<212>, LookIs<213>, LookIs<214>,
                                LookIs<215>, LookIs<216>, LookIs<217>, LookIs<218>};
  // Adds one row for each visual style. The id's distance from ID_VIEW_APPLOOK_CLASSIC picks the
  // check rule, so that id plus 2 gets LookIs<212>. The ids must therefore run on without gaps,
  // and a new style needs its own entry in kLooks, or the index would go past the nine that exist.
  for (const VisualStyleName& style : VisualStyleNames())
    t.push_back({style.id, "", "", style.name, O::MainFrame, Always,
                 kLooks[style.id - ID_VIEW_APPLOOK_CLASSIC], true, "", ""});
  return t;
}

// Guards the handler map. Handlers() does not lock by itself, so each caller takes this mutex
// first and keeps it while it uses the map or an iterator into it.
std::mutex g_handlersMutex;
// Created at the first call, so handlers can be registered even while other static objects are
// still being set up.
std::map<int, CommandHandler>& Handlers() {
  static std::map<int, CommandHandler> handlers;
  return handlers;
}

}  // namespace

// Built once, at the first call, and constant from then on. That keeps the pointers FindCommand
// returns valid.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> table = BuildTable();
  return table;
}

// Null for an unknown id, which the functions below turn into an empty tooltip, disabled or no
// check state. If an id stood in the table twice, the first row would win.
const Command* FindCommand(int id) {
  const auto& table = AllCommands();
  auto it = std::find_if(table.begin(), table.end(), [id](const Command& c) { return c.id == id; });
  return it == table.end() ? nullptr : &*it;
}

std::string CommandTooltip(int id) {
  const Command* c = FindCommand(id);
  return c ? c->tooltip : "";
}

// Evaluates the rule alone. True does not promise that ExecuteCommand will run the command: it
// also needs a handler and, for some owners, a document.
bool IsEnabled(const Command& command, const CommandState& state) {
  return command.enabled(state);
}

bool IsEnabled(int id, const CommandState& state) {
  const Command* c = FindCommand(id);
  return c && IsEnabled(*c, state);
}

// Three answers: nothing for an unknown command or one without a check mark, otherwise whether the
// mark is set. Callers must not read the missing value as unchecked.
std::optional<bool> IsChecked(int id, const CommandState& state) {
  const Command* c = FindCommand(id);
  if (!c || !c->checked) return std::nullopt;
  return c->checked(state);
}

const std::vector<int>& ViewPresetIds() {
  static const std::vector<int> ids = {ID_VIEW_TOP,  ID_VIEW_BOTTOM, ID_VIEW_FRONT, ID_VIEW_BACK,
                                       ID_VIEW_LEFT, ID_VIEW_RIGHT,  ID_VIEW_NE,    ID_VIEW_NW,
                                       ID_VIEW_SW,   ID_VIEW_SE};
  return ids;
}

// BuildTable makes a row from each entry, so a style added here also becomes a command. Its id has
// to fit the rule lookup there.
const std::vector<VisualStyleName>& VisualStyleNames() {
  static const std::vector<VisualStyleName> names = {
      {ID_VIEW_APPLOOK_CLASSIC, "&Classic"}, {ID_VIEW_APPLOOK_FLAT, "&Flat"},
      {ID_VIEW_APPLOOK_NATIVE, "&Native"},   {ID_VIEW_APPLOOK_SOFT, "S&oft Blue"},
      {ID_VIEW_APPLOOK_STUDIO, "S&tudio"},   {ID_VIEW_APPLOOK_BLUE, "&Blue"},
      {ID_VIEW_APPLOOK_BLACK, "B&lack"},     {ID_VIEW_APPLOOK_SILVER, "&Silver"},
      {ID_VIEW_APPLOOK_AQUA, "&Aqua"},
  };
  return names;
}

// Maps a number outside the style ids to the black look and keeps both end values. This relies on
// the classic id being the lowest and the aqua id the highest.
int NormaliseApplicationLook(int look) {
  return look >= ID_VIEW_APPLOOK_CLASSIC && look <= ID_VIEW_APPLOOK_AQUA ? look : ID_VIEW_APPLOOK_BLACK;
}

// A second registration for the same id replaces the first, and an empty handler removes the
// entry, so the map never holds one that can't be called.
void SetCommandHandler(int id, CommandHandler handler) {
  std::lock_guard lock(g_handlersMutex);
  if (handler)
    Handlers()[id] = std::move(handler);
  else
    Handlers().erase(id);
}

// Tells only that a handler is registered, whether or not the command is enabled at the moment.
bool HasCommandHandler(int id) {
  std::lock_guard lock(g_handlersMutex);
  return Handlers().count(id) != 0;
}

// False when the id is unknown, the rule says no, a needed document is missing or no handler is
// registered. True means that the handler was called, not that its work succeeded.
bool ExecuteCommand(int id, const CommandState& state) {
  const Command* c = FindCommand(id);
  if (!c || !IsEnabled(*c, state)) return false;
  // Needed for commands whose rule is Always although they work on a document, such as ID_VIEW_TOP
  // or ID_WORKFLOW_CLEAN: their rule alone would let them through with no project open.
  if ((c->owner == Owner::ChildFrame || c->owner == Owner::Document) && !state.doc) return false;
  CommandHandler handler;
  {
    // The lock covers the lookup and the copy and ends with this block. Held during the call, it
    // would block a handler that registers another one, as the mutex can't be locked twice by the
    // same thread.
    std::lock_guard lock(g_handlersMutex);
    auto it = Handlers().find(id);
    if (it == Handlers().end()) return false;
    handler = it->second;  // a copy: the handler may register or remove handlers
  }
  // The document can be null here for the remaining owners, for example ID_FILE_NEW with no
  // project open, so their handlers must expect that.
  handler(state.doc);
  return true;
}

}  // namespace project::commands

}  // namespace pixolt
