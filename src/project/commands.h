#pragma once
// The command table of the desktop application: every command's id, texts, tooltip, who handles
// it, and its enable and check rules as plain functions of the document and a few frame flags.
// The ribbon, the menus and the accelerators are all built from this one table; the rules run
// without a window, so tests drive them directly.
//
// Handlers are registered by id. A command whose work is not there yet is still in the table and
// routed: it simply has no handler until its code registers one.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixolt {

class CPixoltDoc;

namespace project::commands {

enum CommandId : int {
  // Visual styles, 210 to 218.
  ID_VIEW_APPLOOK_CLASSIC = 210,
  ID_VIEW_APPLOOK_FLAT = 211,
  ID_VIEW_APPLOOK_NATIVE = 212,
  ID_VIEW_APPLOOK_SOFT = 213,
  ID_VIEW_APPLOOK_STUDIO = 214,
  ID_VIEW_APPLOOK_BLUE = 215,
  ID_VIEW_APPLOOK_BLACK = 216,
  ID_VIEW_APPLOOK_SILVER = 217,
  ID_VIEW_APPLOOK_AQUA = 218,

  ID_WORKFLOW_ADDIMAGES = 32771,
  ID_WORKFLOW_BUILDMESH = 32793,
  ID_WORKFLOW_GCP = 32794,
  ID_WORKFLOW_RECONSTRUCT = 32795,
  ID_WORKFLOW_RUNRECONSTRUCTIONFROMSINGLEIMAGES = 32796,
  ID_VIEW_TEXTURES = 32808,
  ID_VIEW_BUNDLEMODEL = 32809,
  ID_WORKFLOW_DOBUNDLE = 32811,
  ID_VIEW_CAMERAPOSITIONS = 32812,
  ID_VIEW_OUTPUTWND = 32815,
  ID_VIEW_FRONT = 32836,
  ID_VIEW_BACK = 32837,
  ID_VIEW_BOTTOM = 32838,
  ID_VIEW_TOP = 32839,
  ID_VIEW_LEFT = 32840,
  ID_VIEW_RIGHT = 32841,
  ID_VIEW_NE = 32842,
  ID_VIEW_NW = 32843,
  ID_VIEW_SE = 32844,
  ID_VIEW_SW = 32845,
  ID_SHOWHIDE_MODELS = 32852,
  ID_POINTSDIMSLIDER = 32854,
  ID_WORKFLOW_RUNRECONSTRUCTION = 32855,
  ID_WINDOW_SWITCHBCKCOLOR = 32856,
  ID_WORKFLOW_CLEAN = 32858,
  ID_WORKFLOW_BUILDFOTRIX = 32860,
  ID_WORKFLOW_VIEWFOTRIXMODEL = 32862,
  ID_TEST_GPU = 32864,
  ID_HELP_TUTORIAL = 32866,
  ID_EXPORT_MODEL = 32867,
  ID_VIEW_GPU_STATUS = 32868,
  ID_USER_DATA = 32869,
  ID_ANAGLYPH = 32870,
  ID_COLOR_BY_ELEVATION = 32871,
  ID_MEASURE_DISTANCE = 32872,
  ID_WORKFLOW_SCALEMODEL = 32875,
  ID_PROJECT_INFO = 32876,
  ID_WORKFLOW_VIEWBUNDLEREPORT = 32878,
  ID_WORKFLOW_SCALEORTHO = 32883,
  ID_PASSPORT_CALIBRATION = 32885,

  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_CLOSE = 57602,
  ID_FILE_SAVE = 57603,
  ID_FILE_MRU_FIRST = 57616,  // the recent files, four in a row
  ID_WINDOW_NEW = 57648,
  ID_WINDOW_ARRANGE = 57649,
  ID_WINDOW_CASCADE = 57650,
  ID_WINDOW_TILE_HORZ = 57651,
  ID_WINDOW_SPLIT = 57653,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_VIEW_STATUS_BAR = 59393,
};

// Who receives the command.
enum class Owner {
  Application,  // the application object (New, Open, About)
  MainFrame,    // the main window (panes, GPU, user data, styles, tutorial, passport extraction)
  ChildFrame,   // the project window: acts on the document of its 3D view, nothing without one
  Document,     // the project document itself
  Framework,    // window plumbing (close, save, exit, status bar, window arrangement)
  None,         // listed in a menu but handled nowhere: always disabled
};

// What the rules look at. `doc` is the document of the active project window's 3D view (null:
// no project); the flags are the main frame's.
struct CommandState {
  CPixoltDoc* doc = nullptr;
  bool outputVisible = false;
  bool statusBarVisible = true;
  bool measuring = false;  // the measuring tool of the active 3D view is on
  int applicationLook = ID_VIEW_APPLOOK_BLACK;
};

using Rule = bool (*)(const CommandState&);

struct Command {
  int id;
  const char* ribbonText;  // "" when the ribbon has no element of its own
  const char* tooltip;     // "" when there is none
  const char* menuText;    // "" when no menu lists it; text after a tab is the shown shortcut
  Owner owner;
  Rule enabled;                  // never null
  Rule checked;                  // null: the command has no check mark
  bool radio = false;            // a radio mark rather than a tick (visual styles)
  const char* accelerator = "";  // key sequence of the accelerator table, "" when none
  const char* icon = "";         // icon name of the ribbon image, "" when none
};

// ---- rules (also usable on their own) ----
bool Always(const CommandState&);
bool Never(const CommandState&);
bool HasProject(const CommandState&);
bool HasImage(const CommandState&);
bool HasOrientedImage(const CommandState&);
bool HasReconstructedImage(const CommandState&);
bool HasTargetModel(const CommandState&);
bool HasRenderWindow(const CommandState&);
// The last adjustment left its report.
bool HasBundleReport(const CommandState&);
// "<project folder>Bundle/<project name>.atout": the report View Bundle Report opens.
std::string BundleReportPath(const CPixoltDoc& doc);
// Target model loaded, or the bundle model loaded and the block scaled.
bool CanMeasure(const CommandState&);

// The first oriented image that has both orientations has projection centres that differ by
// more than 0.00001 in some coordinate: the block has been scaled or georeferenced.
bool IsBlockScaled(const CPixoltDoc& doc);

// ---- the table ----
const std::vector<Command>& AllCommands();
const Command* FindCommand(int id);
// False for an unknown id.
bool IsEnabled(int id, const CommandState& state);
bool IsEnabled(const Command& command, const CommandState& state);

// What a command's tooltip says.
std::string CommandTooltip(int id);
// Nothing when the command has no check mark (or is unknown).
std::optional<bool> IsChecked(int id, const CommandState& state);

// The ten view presets in ribbon order: Top, Bottom, Front, Back, Left, Right, N-E, N-W, S-W, S-E.
const std::vector<int>& ViewPresetIds();
// The visual-style ids 210..218 with the names shown in the "Visual Styles" menu.
struct VisualStyleName {
  int id;
  const char* name;
};
const std::vector<VisualStyleName>& VisualStyleNames();
// 210..218 are kept; any other value falls back to the default look (216).
int NormaliseApplicationLook(int look);

// ---- handlers ----
// The document is the one of the CommandState (null without a project).
using CommandHandler = std::function<void(CPixoltDoc* doc)>;
// Registers (or with an empty function removes) the handler of a command.
void SetCommandHandler(int id, CommandHandler handler);
bool HasCommandHandler(int id);
// Runs the handler with state.doc when the command is enabled in `state`; child-frame commands
// also need a document. True when a handler ran.
bool ExecuteCommand(int id, const CommandState& state);

}  // namespace project::commands

}  // namespace pixolt
