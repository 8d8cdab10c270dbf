// The main frame in a real X server: ribbon, menus, status bar, output pane, command routing,
// visual styles and the dialogs of its commands.

#include "app/main_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>

#include "app/app_menus.h"
#include "app/app_test_fixture.h"
#include "app/child_frame.h"
#include "app/command_actions.h"
#include "app/ribbon_manager.h"
#include "app/visual_styles.h"
#include "geometry/vtp_io.h"
#include "process/log.h"
#include "process/status_progress.h"
#include "project/commands.h"
#include "project/gpu_report.h"
#include "project/project_info.h"
#include "project/project_info_text.h"
#include "project/unsaved_changes.h"
#include "ui/about_dlg.h"
#include "ui/gpu_status_dlg.h"
#include "ui/output_pane.h"
#include "ui/progress_bar_widget.h"
#include "ui/ribbon_application_menu.h"
#include "ui/ribbon_bar.h"
#include "ui/ribbon_controls.h"
#include "ui/short_report_dlg.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;
using namespace project::commands;
using namespace project::panes;
using app::MenuId;
using pixolt::test::MakeProject;
using pixolt::test::OnModal;
using pixolt::test::SaveScreenshot;

namespace {

QString TextOf(const QWidget* w) {
  return w ? w->property("ribbonText").toString() : QString("<none>");
}

// Titles keep their "&" mnemonic marks, and the expected lists have to contain them too.
QStringList MenuTitles(const QMenu* bar) {
  QStringList titles;
  for (QAction* a : bar->actions()) titles << a->text();
  return titles;
}

// The title must match exactly, mnemonic mark included. Null comes back both for an unknown title
// and for an entry that has no submenu.
QMenu* SubMenu(const QMenu* bar, const QString& title) {
  for (QAction* a : bar->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// Separators and entries that open a submenu are left out, so the result is the plain commands of
// one level in menu order. An action without a numeric id would show up as 0.
std::vector<int> CommandIds(const QMenu* menu) {
  std::vector<int> ids;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && !a->menu()) ids.push_back(a->data().toInt());
  return ids;
}

// Receives the URLs the program asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  // QDesktopServices calls this by name through the meta-object system, so it has to stay a slot
  // that takes a QUrl and keep the name passed to setUrlHandler.
  void Open(const QUrl& url) { urls.push_back(url); }

 public:
  QList<QUrl> urls;
};

// Each test gets a running application from the base fixture, with ribbon as a shortcut into its
// main frame. The pointer is borrowed and is of no use after the application has been reset.
class MainFrameTest : public pixolt::test::RunningAppTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because it provides frame. The null test keeps a failed
    // start from crashing here.
    RunningAppTest::SetUp();
    if (frame) ribbon = frame->GetRibbonManager();
  }
  // Creates a project in the test's own directory, opens it and refreshes the command states, so a
  // test can check them at once. A failed open is only recorded, which is why callers assert that
  // the returned window is not null.
  CChildFrame* OpenProject(const std::string& name) {
    const std::string path = MakeProject(dir.path(), name);
    EXPECT_TRUE(m_app->OpenDocumentFile(path));
    frame->UpdateCommandUI();
    return frame->GetActiveChildFrame();
  }
  QAction* Action(int id) const { return frame->GetCommandActions()->Get(id); }

  CRibbonManager* ribbon = nullptr;
};

TEST_F(MainFrameTest, OpensWithTitleRibbonStatusBarAndOutputPane) {
  EXPECT_EQ(frame->windowTitle(),
            "Pixolt " PIXOLT_VERSION " - Tessaro Software - www.tessaro-software.example ");
  // windowState() is a set of flags, so the maximized bit is tested on its own instead of
  // comparing the whole value.
  EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);

  CRibbonBar* bar = ribbon->GetRibbon();
  ASSERT_EQ(bar->GetCategoryCount(), 2);
  EXPECT_EQ(bar->GetTabBar()->tabText(0), "Main");
  EXPECT_EQ(bar->GetTabBar()->tabText(1), "View");
  // Collects the panel names of one category from left to right, so that a single comparison
  // covers names, order and number.
  auto panels = [bar](int category) {
    QStringList names;
    for (int i = 0; i < bar->GetCategory(category)->GetPanelCount(); ++i)
      names << bar->GetCategory(category)->GetPanel(i)->GetName();
    return names;
  };
  EXPECT_EQ(panels(0), (QStringList{"File", "WorkFlow", "Fotrix", "Tools", "Help"}));
  EXPECT_EQ(panels(1), (QStringList{"View", "3D Views", "Windows"}));

  // Every element where the layout puts it; separators are elements too.
  struct Element {
    const char* category;
    const char* panel;
    int index;
    const char* text;  // "|" for a separator
  };
  // Index 5 of the View panel is missing from the table on purpose: it holds the slider, which has
  // no text to compare here and is checked by identity further down.
  const Element elements[] = {
      {"Main", "File", 0, "&New"},
      {"Main", "File", 1, "&Open"},
      {"Main", "WorkFlow", 0, "&Add Images"},
      {"Main", "WorkFlow", 1, "Do &Bundle"},
      {"Main", "WorkFlow", 2, "|"},
      {"Main", "WorkFlow", 3, "&Scale Model"},
      {"Main", "WorkFlow", 4, "&Scale by Pole"},
      {"Main", "WorkFlow", 5, "&GCP"},
      {"Main", "WorkFlow", 6, "|"},
      {"Main", "WorkFlow", 7, "&Reconstruct"},
      {"Main", "WorkFlow", 8, "|"},
      {"Main", "WorkFlow", 9, "Bundle &Report"},
      {"Main", "Tools", 0, "&Measure distance"},
      {"Main", "Tools", 1, "Clean"},
      {"Main", "Help", 0, "&Project Info"},
      {"Main", "Help", 1, "&User Data"},
      {"Main", "Help", 2, "&Tutorial"},
      {"Main", "Help", 3, "&About"},
      {"View", "View", 0, "&Bundle Model"},
      {"View", "View", 1, "Camera &Positions"},
      {"View", "View", 2, "&Model"},
      {"View", "View", 3, "|"},
      {"View", "View", 4, "Points size"},
      {"View", "View", 6, "|"},
      {"View", "View", 7, "Color by &elevation"},
      {"View", "View", 8, "|"},
      {"View", "View", 9, "&Anaglyph"},
      {"View", "Windows", 0, "&Status bar"},
      {"View", "Windows", 1, "&Output"},
      {"View", "Windows", 2, "&Background Color"},
  };
  for (const Element& e : elements) {
    QWidget* w = ribbon->FindElement(e.category, e.panel, e.index);
    // A missing element ends the test here, because the checks after it dereference the pointer.
    ASSERT_NE(w, nullptr) << e.category << "/" << e.panel << "/" << e.index;
    // Building a std::string makes this a comparison of characters; == on two const char pointers
    // would compare addresses.
    if (std::string(e.text) == "|")
      EXPECT_EQ(w->objectName(), "RibbonSeparator") << e.panel << " " << e.index;
    else
      EXPECT_EQ(TextOf(w), e.text) << e.panel << " " << e.index;
  }
  // The last element of the panel has index 9, so a null at 10 shows that nothing follows it.
  EXPECT_EQ(ribbon->FindElement("View", "View", 10), nullptr);
  // This is the order on the ribbon, with S-W before S-E, and each position is compared with the
  // text at the same index.
  const char* presets[] = {"Top", "Bottom", "Front", "Back", "Left", "Right", "N-E", "N-W", "S-W", "S-E"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(TextOf(ribbon->FindElement("View", "3D Views", i)), presets[i]);
  EXPECT_EQ(ribbon->FindElement("Main", "File", 0)->toolTip(), "Create new project");
  // The expected tooltip comes from the command table, which ties the ribbon to the same text
  // instead of to a second copy.
  EXPECT_EQ(ribbon->FindElement("Main", "WorkFlow", 4)->toolTip().toStdString(),
            CommandTooltip(ID_WORKFLOW_SCALEORTHO));
  // The cast succeeds only if the element really is a check box, which the text comparison above
  // cannot tell.
  EXPECT_TRUE(qobject_cast<QCheckBox*>(ribbon->FindElement("View", "Windows", 1)));

  CRibbonSlider* slider = ribbon->GetPointSizeSlider();
  ASSERT_NE(slider, nullptr);
  // Finding the same object by panel position proves that the slider fills the index the table
  // skips.
  EXPECT_EQ(slider, ribbon->FindElement("View", "View", 5));
  EXPECT_EQ(slider->GetRangeMin(), 1);
  EXPECT_EQ(slider->GetRangeMax(), 5);
  EXPECT_EQ(slider->GetSlider()->width(), 100);
  EXPECT_EQ(slider->toolTip(), "Set points (pix) size");
  CRibbonColorButton* colour = ribbon->GetBackgroundColorButton();
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->GetMoreColorsButton()->text(), "More colors...");
  EXPECT_EQ(colour->GetColor(), QColor(0, 32, 64));  // the profile's default top colour

  // The tab row: "Visual Styles" with menu 200, then About.
  ASSERT_EQ(bar->GetTabRowCount(), 2);
  QToolButton* styles = ribbon->GetVisualStylesButton();
  EXPECT_EQ(bar->GetTabRowElement(0), styles);
  EXPECT_EQ(styles->text(), "Visual Styles");
  EXPECT_EQ(styles->toolTip(), "Select application look");
  // The button must share the frame's own menu object, so that ticks set on its actions show in
  // both places.
  EXPECT_EQ(styles->menu(), frame->GetMenu(MenuId::VisualStyles));
  EXPECT_EQ(styles->menu()->objectName(), "Menu200");
  // The style commands form one unbroken run of ids, 210 to 218, in menu order.
  EXPECT_EQ(CommandIds(styles->menu()), (std::vector<int>{210, 211, 212, 213, 214, 215, 216, 217, 218}));
  EXPECT_EQ(TextOf(bar->GetTabRowElement(1)), "&About");

  // The application button and its menu.
  EXPECT_EQ(bar->GetApplicationButton()->toolTip(), "Main button");
  CRibbonApplicationMenu* menu = ribbon->GetApplicationMenu();
  QStringList commandsShown;
  for (QToolButton* b : menu->GetCommandButtons()) commandsShown << b->text();
  EXPECT_EQ(commandsShown, (QStringList{"&New", "&Open", "&Save", "&Export model", "&Test GPU", "&GPU Status",
                                        "&Passport Extraction"}));
  EXPECT_EQ(menu->GetBottomButton()->text(), "&Exit");
  EXPECT_EQ(menu->GetRecentTitle()->text(), "Recent documents");
  EXPECT_EQ(menu->GetRecentTitle()->parentWidget()->width(), 300);

  // Status bar panes and the output pane.
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_PROJECT)->text(), "No point reconstructed");
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_PROJECT)->width(), 400);
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_COORDINATES)->width(), 300);
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_PROJECT)->objectName(), "StatusPane315");
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_COORDINATES)->objectName(), "StatusPane381");
  for (const char* lock : {"StatusLockCAP", "StatusLockNUM", "StatusLockSCRL"})
    EXPECT_NE(frame->statusBar()->findChild<QLabel*>(lock), nullptr) << lock;
  COutputWnd* output = frame->GetOutputPane();
  EXPECT_EQ(output->windowTitle(), "Output");
  EXPECT_EQ(frame->dockWidgetArea(output), Qt::BottomDockWidgetArea);
  EXPECT_EQ(output->GetTabs()->count(), 1);
  EXPECT_EQ(output->GetTabs()->tabText(0), "Build Log");
  EXPECT_TRUE(output->isVisible());
  // The pane's visibility and the tick of its command are separate states, so both are checked at
  // start-up.
  EXPECT_TRUE(Action(ID_VIEW_OUTPUTWND)->isChecked());

  // The ribbon is drawn: its picture is not one flat colour.
  QTest::qWait(50);
  const QImage picture = ribbon->GetRibbon()->grab().toImage();
  // Every third pixel in both directions is enough here, about one in nine. A ribbon that was not
  // painted would give one colour or very few, far from the more than 20 that are required.
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 3)
    for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);
  SaveScreenshot(frame, "main_frame_ribbon_main");
  // Category 1 is "View", as checked on the tab bar above; the second picture needs it in front.
  ribbon->GetRibbon()->SetActiveCategory(1);
  QTest::qWait(50);
  SaveScreenshot(frame, "main_frame_ribbon_view");
}

TEST_F(MainFrameTest, MenusListTheCommandsWithAndWithoutAProject) {
  QMenu* noProject = frame->GetMenu(MenuId::NoProject);
  QMenu* project = frame->GetMenu(MenuId::Project);
  EXPECT_EQ(noProject->objectName(), "Menu128");
  EXPECT_EQ(project->objectName(), "Menu130");
  EXPECT_EQ(MenuTitles(noProject), (QStringList{"&File", "&View", "&Tools", "&Help"}));
  EXPECT_EQ(MenuTitles(project),
            (QStringList{"&File", "&View", "W&orkFlow", "&Window", "&Help", "Other", "3dviews", "&Tools"}));
  // The ids are written as numbers and not as constants, so renumbering a command makes the test
  // fail instead of passing unnoticed.
  EXPECT_EQ(CommandIds(SubMenu(noProject, "&File")), (std::vector<int>{57600, 57601, 57602, 57665}));
  EXPECT_EQ(CommandIds(SubMenu(noProject, "&Help")), (std::vector<int>{57664, 32866}));
  EXPECT_EQ(
      CommandIds(SubMenu(project, "W&orkFlow")),
      (std::vector<int>{32771, 32811, 32794, 32875, 32878, 32796, 32855, 32793, 32858, 32860, 32862, 32883}));
  EXPECT_EQ(CommandIds(SubMenu(project, "&Tools")), (std::vector<int>{32864, 32868, 32872}));
  EXPECT_EQ(CommandIds(SubMenu(project, "&Help")), (std::vector<int>{57664, 32869, 32876}));
  // The text carries the key after a tab for display only. The shortcut that acts is a separate
  // property, so it is checked on the next line.
  EXPECT_EQ(Action(ID_FILE_NEW)->text(), "&New\tCtrl+N");
  EXPECT_EQ(Action(ID_FILE_NEW)->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(Action(ID_WORKFLOW_ADDIMAGES)->text(), "ID_WORKFLOW_ADDIMAGES\tCtrl + A");
  EXPECT_EQ(frame->GetCurrentMenu(), noProject);

  // The recent files appear in the File menu once a project was opened.
  OpenProject("Recent");
  // Opening a project swaps the whole menu, not just the state of its entries.
  EXPECT_EQ(frame->GetCurrentMenu(), project);
  QMenu* file = SubMenu(project, "&File");
  // Emitting the signal by hand runs whatever fills the list when the menu opens, without a popup
  // that would wait for input.
  emit file->aboutToShow();
  bool listed = false;
  // Only the end of the text is compared, since an entry can have a number or a folder in front of
  // the file name.
  for (QAction* a : file->actions()) listed = listed || a->text().endsWith("Recent.pxo");
  EXPECT_TRUE(listed);
}

TEST_F(MainFrameTest, EnableAndCheckRulesReachRibbonAndMenus) {
  QWidget* addImages = ribbon->FindElement("Main", "WorkFlow", 0);
  QWidget* doBundle = ribbon->FindElement("Main", "WorkFlow", 1);
  auto* cameras = qobject_cast<QToolButton*>(ribbon->FindElement("View", "View", 1));
  // With no project open, the ribbon element and the menu action have to be disabled alike, while
  // New stays available.
  EXPECT_FALSE(addImages->isEnabled());
  EXPECT_FALSE(Action(ID_WORKFLOW_ADDIMAGES)->isEnabled());
  EXPECT_FALSE(cameras->isEnabled());
  EXPECT_TRUE(ribbon->FindElement("Main", "File", 0)->isEnabled());

  CChildFrame* child = OpenProject("Rules");
  ASSERT_NE(child, nullptr);
  CPixoltDoc* doc = child->GetViewDocument();
  // The window and its 3D view have to lead to the same document, or a command could change one
  // project while the rules look at another.
  ASSERT_EQ(doc, child->GetDocument());
  EXPECT_TRUE(addImages->isEnabled());
  EXPECT_FALSE(doBundle->isEnabled());  // no image yet
  EXPECT_FALSE(Action(ID_VIEW_TEXTURES)->isEnabled());
  EXPECT_FALSE(ribbon->GetPointSizeSlider()->isEnabled());  // no target model
  EXPECT_TRUE(cameras->isEnabled());
  EXPECT_EQ(cameras->isChecked(), doc->m_bShowCameraPositions != 0);

  // A project command acts on the document of the project window's view; the tick follows.
  const int before = doc->m_bShowCameraPositions;
  QTest::mouseClick(cameras, Qt::LeftButton);
  EXPECT_EQ(doc->m_bShowCameraPositions, before ? 0 : 1);
  EXPECT_EQ(cameras->isChecked(), doc->m_bShowCameraPositions != 0);
  // The menu action must follow the click on the ribbon too, since both show the state of the same
  // command.
  EXPECT_EQ(Action(ID_VIEW_CAMERAPOSITIONS)->isChecked(), doc->m_bShowCameraPositions != 0);

  // An image enables Do Bundle (its run: do_bundle_test.cpp).
  doc->m_arrImages.emplace_back(doc, (dir / "img.tif").string());
  // The image was put into the document directly and no command ran, so the states have to be
  // recomputed before they are read.
  frame->UpdateCommandUI();
  EXPECT_TRUE(doBundle->isEnabled());

  // The output and status bar check boxes show and hide their windows.
  auto* outputBox = qobject_cast<QCheckBox*>(ribbon->FindElement("View", "Windows", 1));
  auto* statusBox = qobject_cast<QCheckBox*>(ribbon->FindElement("View", "Windows", 0));
  // The check boxes sit in the second category; it has to be in front and laid out for a click at
  // a position to land on them.
  ribbon->GetRibbon()->SetActiveCategory(1);
  QTest::qWait(20);
  EXPECT_TRUE(outputBox->isChecked());
  // Clicks on the box itself (the element is wider than its box and label).
  const QPoint box(6, outputBox->height() / 2);
  QTest::mouseClick(outputBox, Qt::LeftButton, {}, box);
  EXPECT_FALSE(frame->GetOutputPane()->isVisible());
  EXPECT_FALSE(outputBox->isChecked());
  QTest::mouseClick(statusBox, Qt::LeftButton, {}, box);
  EXPECT_FALSE(frame->statusBar()->isVisible());
  EXPECT_FALSE(statusBox->isChecked());
  // Running the commands directly has to undo what the clicks did, which shows that both ways end
  // in the same toggle.
  frame->RunCommand(ID_VIEW_OUTPUTWND);
  frame->RunCommand(ID_VIEW_STATUS_BAR);
  EXPECT_TRUE(frame->GetOutputPane()->isVisible());
  EXPECT_TRUE(frame->statusBar()->isVisible());
  EXPECT_TRUE(outputBox->isChecked());
}

TEST_F(MainFrameTest, ViewCommandsActOnTheTargetModelAndTheView) {
  CChildFrame* child = OpenProject("View");
  ASSERT_NE(child, nullptr);
  CPixoltDoc* doc = child->GetViewDocument();
  ASSERT_NE(doc, nullptr);
  vtkNew<vtkPoints> points;
  vtkNew<vtkCellArray> verts;
  // Five points on a line, for instance i = 4 at (4, 8, 2). Each one also gets a vertex cell,
  // because VTK draws cells and points without any would stay invisible.
  for (int i = 0; i < 5; ++i) {
    vtkIdType id = points->InsertNextPoint(i, 2 * i, 0.5 * i);
    verts->InsertNextCell(1, &id);
  }
  vtkNew<vtkPolyData> cloud;
  cloud->SetPoints(points);
  cloud->SetVerts(verts);
  // The cloud is written to the target model's own path, and loading it from there is what makes
  // it the target. That gives the slider and the elevation command something to act on.
  ASSERT_TRUE(geometry::WriteVtpPolyData(cloud, doc->GetTargetModelPath()));
  ASSERT_NE(doc->LoadModel(doc->GetTargetModelPath()), nullptr);
  // The model was loaded without a command, so the slider would keep its old disabled state until
  // this refresh.
  frame->UpdateCommandUI();

  // The slider sets the target's point size and remembers its position minus one.
  CRibbonSlider* slider = ribbon->GetPointSizeSlider();
  ASSERT_TRUE(slider->isEnabled());
  // The value is set on the inner Qt slider, so the test goes through the ribbon's signal and the
  // command handler and not straight to the document.
  slider->GetSlider()->setValue(4);
  EXPECT_EQ(support::GetProfileValue(support::keys::kPointSizeLastPos), "3");
  EXPECT_DOUBLE_EQ(doc->GetTargetModel()->GetPointSize(), 4.0);

  // Colour by elevation toggles with its tick.
  auto* elevation = qobject_cast<QToolButton*>(ribbon->FindElement("View", "View", 7));
  ASSERT_TRUE(elevation->isEnabled());
  elevation->click();
  EXPECT_TRUE(doc->IsColoredByElevation());
  EXPECT_TRUE(elevation->isChecked());

  // A colour picked on the background button goes to the top of the view's background.
  CRibbonColorButton* colour = ribbon->GetBackgroundColorButton();
  QToolButton* cell = colour->GetPaletteButtons().at(20);
  QColor picked;
  // The connection has to exist before the click. picked starts as an invalid colour, so the
  // validity check below proves that the signal arrived.
  QObject::connect(colour, &CRibbonColorButton::colorChosen, [&](const QColor& c) { picked = c; });
  cell->click();
  ASSERT_TRUE(picked.isValid());
  EXPECT_EQ(colour->GetColor(), picked);
  // The value is packed here a second time, apart from the program's own helper, with red in the
  // lowest byte. Shifts bind tighter than |, so the line needs no brackets. The profile holds the
  // result as decimal text.
  const unsigned packed =
      unsigned(picked.red()) | unsigned(picked.green()) << 8 | unsigned(picked.blue()) << 16;
  EXPECT_EQ(support::GetProfileValue(support::keys::kModelWindowBackgroundColor2), std::to_string(packed));

  // A view preset moves the camera.
  vtkCamera* camera = doc->GetScene().GetRenderer()->GetActiveCamera();
  // RunCommand returns true only when the command was carried out, so the camera is not examined
  // after a command that did nothing.
  ASSERT_TRUE(frame->RunCommand(ID_VIEW_FRONT));
  double front[3];
  camera->GetDirectionOfProjection(front);
  EXPECT_NEAR(front[1], 1.0, 1e-6);  // looking along +y from the front
  ASSERT_TRUE(frame->RunCommand(ID_VIEW_TOP));
  double top[3];
  camera->GetDirectionOfProjection(top);
  // Seen from above, the camera looks along -z.
  EXPECT_NEAR(top[2], -1.0, 1e-6);
  QTest::qWait(100);
  SaveScreenshot(frame, "main_frame_target_model");
}

TEST_F(MainFrameTest, NewAndOpenFromRibbonMenuAndKeys) {
  int newDialogs = 0;
  // The callback takes the place of the New dialog: it counts each request and answers as if the
  // user had cancelled, so no project is created.
  m_app->m_fnNewProjectDialog = [&]() -> std::optional<project::NewProjectRequest> {
    ++newDialogs;
    return std::nullopt;  // cancelled
  };
  QTest::mouseClick(qobject_cast<QToolButton*>(ribbon->FindElement("Main", "File", 0)), Qt::LeftButton);
  Action(ID_FILE_NEW)->trigger();
  // Accelerators act in the active window (no window manager hands activation out here).
  QApplication::setActiveWindow(frame);
  QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
  // One request each from the ribbon click, the menu action and Ctrl+N.
  EXPECT_EQ(newDialogs, 3);

  int openDialogs = 0;
  // This must be in place before the key press, because the file dialog runs its own event loop
  // and keyClick returns only after the dialog has been rejected.
  auto closer = OnModal<QFileDialog>([&](QFileDialog* dlg) {
    ++openDialogs;
    dlg->reject();
  });
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(openDialogs, 1);

  // The application menu's recent list opens a project; an entry that no longer opens leaves.
  const std::string path = MakeProject(dir.path(), "Again");
  ASSERT_TRUE(m_app->OpenDocumentFile(path));
  // The project is closed again so that the window counted below can only come from the click on
  // the recent list.
  frame->CloseAllDocuments();
  // The list is written straight into the settings so that it can hold a path that does not exist;
  // the menu sees it only after RefreshRecent.
  app::OpenAppSettings()->setValue("RecentFileList",
                                   QStringList{QString::fromStdString(path), "/no/such.pxo"});
  CRibbonApplicationMenu* menu = ribbon->GetApplicationMenu();
  menu->RefreshRecent();
  // Refreshing keeps the dead entry. It goes only when opening it fails, as tested below.
  ASSERT_EQ(menu->GetRecentButtons().size(), 2u);
  // An entry shows its number as mnemonic and the file name without the folder.
  EXPECT_EQ(menu->GetRecentButtons()[0]->text(), "&1 Again.pxo");
  QTest::mouseClick(menu->GetRecentButtons()[0], Qt::LeftButton);
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);
  EXPECT_EQ(frame->GetChildFrames()[0]->GetDocument()->GetPathName(), path);
  frame->OpenRecentFile("/no/such.pxo");
  // Trying to open the missing file has removed it, and the entry that does open is still there.
  EXPECT_EQ(frame->GetRecentFiles(), QStringList{QString::fromStdString(path)});

  // A project file dropped on the window opens; other files are not taken.
  const std::string dropped = MakeProject(dir.path(), "Dropped");
  QMimeData data;
  // The drop mixes a project with a picture, so it also shows that one foreign file does not spoil
  // the whole drop.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped)), QUrl::fromLocalFile("/tmp/photo.jpg")});
  QDropEvent drop(QPointF(200, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Straight to the window: the application passes drops only to the target of a real drag.
  static_cast<QObject*>(frame)->event(&drop);
  // The project may open only after the event has returned, so the test polls for its window for
  // up to three seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->FindChildFrame(dropped) != nullptr; }, 3000));
  QMimeData photos;
  photos.setUrls({QUrl::fromLocalFile("/tmp/photo.jpg")});
  // With nothing but a picture the drag has to be refused on entering, before any drop.
  QDragEnterEvent enter(QPoint(200, 300), Qt::CopyAction, &photos, Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject*>(frame)->event(&enter);
  EXPECT_FALSE(enter.isAccepted());

  // Neither New nor Open acts while a process runs.
  frame->GetChildFrames()[0]->GetDocument()->m_bBusy = 1;
  Action(ID_FILE_NEW)->trigger();
  EXPECT_EQ(newDialogs, 3);
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(openDialogs, 1);
  EXPECT_FALSE(frame->close());
  // The flag is cleared again, or the frame would go on refusing to close when the fixture shuts
  // down.
  frame->GetChildFrames()[0]->GetDocument()->m_bBusy = 0;
}

TEST_F(MainFrameTest, VisualStyleIsAppliedMarkedAndRemembered) {
  // 216 is the look of a first start and also the fallback checked at the end.
  EXPECT_TRUE(Action(216)->isChecked());
  EXPECT_TRUE(frame->RunCommand(213));
  EXPECT_EQ(m_app->m_nApplicationLook, 213);
  EXPECT_TRUE(Action(213)->isChecked());
  EXPECT_FALSE(Action(216)->isChecked());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window),
            app::VisualStylePalette(213).color(QPalette::Window));
  // The two palettes must differ, otherwise the comparison above would hold even if the style had
  // never been applied.
  EXPECT_NE(app::VisualStylePalette(213).color(QPalette::Window),
            app::VisualStylePalette(216).color(QPalette::Window));
  EXPECT_EQ(app::OpenAppSettings()->value("ApplicationLook").toInt(), 213);
  SaveScreenshot(frame, "main_frame_style_213");

  // The next start takes the stored look; an unknown value falls back to the default.
  m_app.reset();
  CPixoltApp again({"pixolt"}, Quiet());
  ASSERT_TRUE(again.InitInstance());
  EXPECT_EQ(again.m_nApplicationLook, 213);
  EXPECT_TRUE(again.GetMainFrame()->GetCommandActions()->Get(213)->isChecked());
  // 300 lies outside the style ids 210 to 218. The fallback 216 is also what gets stored, so the
  // unknown value does not return at the next start.
  again.GetMainFrame()->SetApplicationLook(300);
  EXPECT_EQ(again.m_nApplicationLook, 216);
  EXPECT_EQ(app::OpenAppSettings()->value("ApplicationLook").toInt(), 216);
}

TEST_F(MainFrameTest, OutputPaneShowsTheLogAndHidesFromItsList) {
  COutputWnd* output = frame->GetOutputPane();
  // Lines logged during start-up are cleared so that the count below is exact.
  output->GetList()->clear();
  process::LogMessage("Shell test line");
  ASSERT_EQ(output->GetList()->count(), 1);
  const QString line = output->GetList()->item(0)->text();
  // Text precedes the message and the memory figure after it varies, so only the fixed middle part
  // is compared.
  EXPECT_TRUE(line.contains(" Shell test line - physical RAM: ")) << line.toStdString();
  // Reload replaces the old lines instead of adding to them, and the line break at the end of
  // "second" is stripped.
  output->Reload({"first", "second\n"});
  ASSERT_EQ(output->GetList()->count(), 2);
  EXPECT_EQ(output->GetList()->item(1)->text(), "second");

  emit output->GetList()->hideRequested();
  EXPECT_FALSE(output->isVisible());
  // The pane was hidden by a signal from its list and not by its command, so the tick has to be
  // refreshed before it is read.
  frame->UpdateCommandUI();
  EXPECT_FALSE(Action(ID_VIEW_OUTPUTWND)->isChecked());
}

TEST_F(MainFrameTest, ProjectWindowSplitsAndProjectInfoShowsTheGroups) {
  CChildFrame* child = OpenProject("Info");
  ASSERT_NE(child, nullptr);
  // The splitter has its final sizes only after the window has been laid out.
  QTest::qWait(100);
  const QList<int> sizes = child->GetSplitter()->sizes();
  ASSERT_EQ(sizes.size(), 2);
  // The cast to double comes before the division, which would otherwise give 0. Sizes of 200 and
  // 800 give 0.2; the check accepts 0.18 to 0.22.
  const double share = double(sizes[0]) / (sizes[0] + sizes[1]);
  EXPECT_NEAR(share, 0.2, 0.02) << sizes[0] << " " << sizes[1];
  EXPECT_EQ(child->GetView(), child->GetSplitter()->widget(1));
  SaveScreenshot(frame, "main_frame_project");

  CPixoltDoc* doc = child->GetDocument();
  ASSERT_TRUE(frame->RunCommand(ID_PROJECT_INFO));
  // The fixture's prompt records messages instead of showing them, so the command returns at once
  // and its text can be compared.
  ASSERT_EQ(m_prompt->log.size(), 1u);
  EXPECT_EQ(m_prompt->log[0].text, project::ProjectInfoText(*doc));
  EXPECT_EQ(m_prompt->log[0].icon, platform::Icon::Information);
  EXPECT_NE(m_prompt->log[0].text.find("- Image imported: 0\n"), std::string::npos);

  // Without an information file there is nothing to show.
  fs::remove(project::GetProjectInfoPath(*doc));
  frame->RunCommand(ID_PROJECT_INFO);
  // The count is still 1, so the second run opened no message.
  EXPECT_EQ(m_prompt->log.size(), 1u);

  // Project commands without a project window do nothing.
  frame->CloseAllDocuments();
  // False says that the command was not carried out, which keeps its handler from being called
  // without a document.
  EXPECT_FALSE(frame->RunCommand(ID_PROJECT_INFO));
}

// No command may look available and then ignore a click: it has a handler, or it is disabled
// for good.
TEST_F(MainFrameTest, EveryCommandThatCanBeEnabledHasAHandler) {
  ASSERT_NE(OpenProject("Handlers"), nullptr);
  for (const Command& c : AllCommands()) {
    // Commands that are never enabled and commands without an owner are left out, as neither needs
    // a handler.
    if (c.enabled == Never || c.owner == Owner::None) continue;
    // A missing handler is recorded without stopping the loop, so one run names every command
    // concerned.
    EXPECT_TRUE(HasCommandHandler(c.id)) << c.id << " " << c.menuText;
  }
  // Project commands wait for a project; the bundle report for a report.
  frame->UpdateCommandUI();
  EXPECT_TRUE(Action(ID_PROJECT_INFO)->isEnabled());
  EXPECT_FALSE(Action(ID_WORKFLOW_VIEWBUNDLEREPORT)->isEnabled());
  CPixoltDoc* doc = frame->GetActiveChildFrame()->GetDocument();
  // The folder name is joined without a separator, so GetProjectFolder has to end in one.
  fs::create_directories(doc->GetProjectFolder() + "Bundle");
  pixolt::test::WriteFile(BundleReportPath(*doc), "report");
  // The report appeared on disk without any notice to the frame; the enable rule finds it only
  // when the states are computed again.
  frame->UpdateCommandUI();
  EXPECT_TRUE(Action(ID_WORKFLOW_VIEWBUNDLEREPORT)->isEnabled());
  frame->CloseAllDocuments();
  frame->UpdateCommandUI();
  EXPECT_FALSE(Action(ID_PROJECT_INFO)->isEnabled());
}

TEST_F(MainFrameTest, UnsavedChangesAskBeforeClosingAndSaveIsLogged) {
  CChildFrame* child = OpenProject("Changes");
  ASSERT_NE(child, nullptr);
  CPixoltDoc* doc = child->GetDocument();
  const std::string path = doc->GetPathName();
  // Unchanged: closing asks nothing.
  EXPECT_FALSE(project::HasUnsavedChanges(*doc));
  // The field is changed directly, with no command involved, so the unsaved state has to come from
  // the document's contents.
  doc->m_dMeanGSD = 0.25;  // a change the project file holds
  EXPECT_TRUE(project::HasUnsavedChanges(*doc));

  // Cancel keeps the project open, whether the project or the program is closing.
  m_prompt->choices = {platform::Answer::Cancel, platform::Answer::Cancel};
  frame->RunCommand(ID_FILE_CLOSE);
  // Pending events are processed before the windows are counted, so that a close that is still
  // under way has finished.
  QApplication::processEvents();
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);
  ASSERT_FALSE(m_prompt->log.empty());
  EXPECT_EQ(m_prompt->log.back().text, project::SaveChangesQuestion(*doc));
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this phrase.
  EXPECT_EQ(m_prompt->log.back().text.rfind("Save changes to ", 0), 0u) << m_prompt->log.back().text;
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);

  // Ctrl+S saves and says so in the log; then closing asks nothing.
  COutputWnd* output = frame->GetOutputPane();
  output->GetList()->clear();
  QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(project::HasUnsavedChanges(*doc));
  ASSERT_GE(output->GetList()->count(), 1);
  // Only the last line is looked at, because saving may log others before it.
  EXPECT_TRUE(output->GetList()->item(output->GetList()->count() - 1)->text().contains("Project saved..."));

  // Yes saves before closing; No drops the change.
  doc->m_dMeanGSD = 0.5;
  // The number of earlier questions is kept, so the check after closing can demand exactly one
  // more.
  const std::size_t asked = m_prompt->log.size();
  m_prompt->choices = {platform::Answer::Yes};
  frame->RunCommand(ID_FILE_CLOSE);
  QApplication::processEvents();
  EXPECT_EQ(m_prompt->log.size(), asked + 1);
  EXPECT_TRUE(frame->GetChildFrames().empty());
  // A second document reads the file back, which shows what reached the disk and not just what was
  // in memory.
  CPixoltDoc reread;
  ASSERT_TRUE(reread.OnOpenDocument(path));
  EXPECT_EQ(reread.m_dMeanGSD, 0.5);
  reread.OnCloseDocument();

  ASSERT_TRUE(m_app->OpenDocumentFile(path));
  child = frame->GetActiveChildFrame();
  ASSERT_NE(child, nullptr);
  child->GetDocument()->m_dMeanGSD = 0.75;
  m_prompt->choices = {platform::Answer::No};
  frame->RunCommand(ID_FILE_CLOSE);
  QApplication::processEvents();
  EXPECT_TRUE(frame->GetChildFrames().empty());
  CPixoltDoc unchanged;
  ASSERT_TRUE(unchanged.OnOpenDocument(path));
  // The 0.75 was dropped on No, so the file still holds the 0.5 saved by the earlier Yes.
  EXPECT_EQ(unchanged.m_dMeanGSD, 0.5);
  unchanged.OnCloseDocument();
}

// New asks about the open project's unsaved changes before its dialog, not after the user has
// filled the dialog in; an answer that does not end in a new project leaves the question to the
// next close.
TEST_F(MainFrameTest, NewProjectAsksAboutUnsavedChangesBeforeItsDialog) {
  CChildFrame* child = OpenProject("Open");
  ASSERT_NE(child, nullptr);
  CPixoltDoc* doc = child->GetDocument();
  const std::string path = doc->GetPathName();
  // Each opening of the dialog notes how many questions had been asked by then, which is how the
  // test proves the order of question and dialog.
  std::vector<std::size_t> questionsAtDialog;
  m_app->m_fnNewProjectDialog = [&]() -> std::optional<project::NewProjectRequest> {
    questionsAtDialog.push_back(m_prompt->log.size());
    return std::nullopt;  // cancelled
  };
  doc->m_dMeanGSD = 0.25;
  const std::size_t before = m_prompt->log.size();

  // Cancel: no dialog, the project stays open with its change.
  m_prompt->choices = {platform::Answer::Cancel};
  m_app->OnFileNew();
  EXPECT_TRUE(questionsAtDialog.empty());
  EXPECT_EQ(m_prompt->log.size(), before + 1);
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);

  // No, then the dialog cancelled: the question came first; closing later asks again.
  m_prompt->choices = {platform::Answer::No, platform::Answer::Cancel};
  m_app->OnFileNew();
  ASSERT_EQ(questionsAtDialog.size(), 1u);
  // The two questions are the one cancelled above and the one just answered with No; both came
  // before this first dialog.
  EXPECT_EQ(questionsAtDialog[0], before + 2);
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);
  frame->RunCommand(ID_FILE_CLOSE);
  QApplication::processEvents();
  EXPECT_EQ(m_prompt->log.size(), before + 3);
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);

  // Yes saves before the dialog; the new project replaces the saved one without a question.
  m_prompt->choices = {platform::Answer::Yes};
  // This time the callback returns a request. It also creates the project folder, and a result of
  // nullopt from that step means there was no error.
  m_app->m_fnNewProjectDialog = [&]() -> std::optional<project::NewProjectRequest> {
    questionsAtDialog.push_back(m_prompt->log.size());
    const project::NewProjectRequest request{dir.path().string(), "Next", "cam.bcc", false};
    EXPECT_EQ(project::ValidateAndCreateProjectFolder(request), std::nullopt);
    return request;
  };
  m_app->OnFileNew();
  ASSERT_EQ(questionsAtDialog.size(), 2u);
  EXPECT_EQ(questionsAtDialog[1], before + 4);
  // The count is 4 above the start both when the dialog opens and after the project was created,
  // so replacing the saved project asked nothing more.
  EXPECT_EQ(m_prompt->log.size(), before + 4);
  ASSERT_EQ(frame->GetChildFrames().size(), 1u);
  EXPECT_EQ(frame->GetChildFrames()[0]->GetDocument()->GetTitle(), "Next");
  CPixoltDoc reread;
  ASSERT_TRUE(reread.OnOpenDocument(path));
  // The 0.25 reached the file although New had once been answered with No: with no new project
  // made, that answer did not discard the change.
  EXPECT_EQ(reread.m_dMeanGSD, 0.25);
  reread.OnCloseDocument();
}

TEST_F(MainFrameTest, StatusBarFollowsTheDocumentHost) {
  // The document host is the channel through which project code reaches the window. The test
  // writes to it directly and reads the result from the panes.
  CDocumentHost& host = project::GetDocumentHost();
  host.SetStatusText(ID_PANE_PROJECT, "3 images (1 bundled - 0 reconstructed)");
  host.SetStatusText(ID_PANE_COORDINATES, "1.000 2.000 3.000");
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_PROJECT)->text(), "3 images (1 bundled - 0 reconstructed)");
  EXPECT_EQ(frame->GetStatusPane(ID_PANE_COORDINATES)->text(), "1.000 2.000 3.000");

  // The status-bar widget shows the one status progress bar that processes drive.
  process::StatusProgressBar().Start(10, "Loading camera positions");
  // The widget is never touched here; it has to pick up the range and position from the shared
  // progress bar.
  process::StatusProgressBar().SetPos(4);
  CProgressBarWidget* bar = frame->GetStatusProgressBar();
  EXPECT_EQ(bar->maximum(), 10);
  EXPECT_EQ(bar->value(), 4);
  process::StatusProgressBar().SetPos(0);
  EXPECT_EQ(bar->value(), 0);

  // The point size reaches the slider when it is inside the slider's range.
  host.SetPointSize(3);
  EXPECT_EQ(ribbon->GetPointSizeSlider()->GetPos(), 3);
  // The slider runs from 1 to 5, so 9 is ignored and not clamped: the position stays at 3.
  host.SetPointSize(9);
  EXPECT_EQ(ribbon->GetPointSizeSlider()->GetPos(), 3);
}

TEST_F(MainFrameTest, GpuCommandsShowTheirDialogs) {
  // GPU status: the box is enabled only for a supported GPU; toggling writes the profile at once.
  m_app->m_bGpuSupported = 1;
  m_app->m_bGpuEnabled = 0;
  // The first line is the text of the adapter label and the second that of the status label.
  const std::vector<std::string> expected = project::GpuStatusLines(project::ReadGpuFacts());
  bool seen = false;
  auto status = OnModal<CGpuStatusDlg>([&](CGpuStatusDlg* dlg) {
    seen = true;
    EXPECT_EQ(dlg->GetAdapterLabel()->text().toStdString(), expected[0]);
    EXPECT_EQ(dlg->GetStatusLabel()->text().toStdString(), expected[1]);
    EXPECT_TRUE(dlg->GetEnableBox()->isEnabled());
    dlg->GetEnableBox()->setChecked(true);
    // The profile is read while the dialog is still open, so the value cannot come from accepting
    // it.
    EXPECT_EQ(support::GetProfileValue(support::keys::kGpuEnabled), "1");
    dlg->accept();
  });
  frame->RunCommand(ID_VIEW_GPU_STATUS);
  // Without this check the test would pass even if the dialog never opened, since the expectations
  // inside the callback would not run.
  EXPECT_TRUE(seen);
  EXPECT_EQ(m_app->m_bGpuEnabled, 1);

  m_app->m_bGpuSupported = 0;
  // The dialog is built from given facts and never shown. Its labels can be read all the same,
  // with "1" turned into yes and "0" into no.
  CGpuStatusDlg unsupported(*m_app, project::GpuFacts{{}, "1", "0"});
  EXPECT_FALSE(unsupported.GetEnableBox()->isEnabled());
  EXPECT_EQ(unsupported.GetAdapterLabel()->text(), "Adapter Name: not found");
  EXPECT_EQ(unsupported.GetStatusLabel()->text(), "GPU Tested: yes | GPU Supported: no");

  // Test GPU: the tester runs (forced), then the short report lists what it found.
  if (!fs::exists(project::GpuTesterPath())) GTEST_SKIP() << "pixolt-gputest not built";
  // The flag is reset first, so finding "1" afterwards proves that the tester really ran although
  // a result may have been stored before.
  support::WriteProfileValue(support::keys::kGpuTested, "0");
  std::vector<std::string> shown;
  auto report = OnModal<CShortReportDlg>([&](CShortReportDlg* dlg) {
    QTreeWidget* list = dlg->GetList();
    // Readable (not greyed out), yet nothing in it can be changed.
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      EXPECT_FALSE(list->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(list->headerItem()->text(0), "Operation");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      shown.push_back(list->topLevelItem(i)->text(0).toStdString());
      // Each line is ticked, yet by the flags checked above the user cannot change the tick.
      EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Checked);
    }
    EXPECT_FALSE(dlg->GetDetailsButton()->isVisible());
    SaveScreenshot(dlg, "short_report_gpu");
    dlg->accept();
  });
  frame->RunCommand(ID_TEST_GPU);
  EXPECT_EQ(support::GetProfileValue(support::keys::kGpuTested), "1");
  // The lines were copied while the dialog was open, because it no longer exists once the command
  // has returned.
  EXPECT_EQ(shown, project::GpuTestReportLines(project::ReadGpuFacts()));
}

TEST_F(MainFrameTest, AboutBoxAndTutorial) {
  bool seen = false;
  auto about = OnModal<CAboutDlg>([&](CAboutDlg* dlg) {
    seen = true;
    EXPECT_EQ(dlg->GetVersionLabel()->text(), "Ver. " PIXOLT_VERSION);
    EXPECT_TRUE(dlg->GetMailLink()->text().contains("mailto:"));
    SaveScreenshot(dlg, "about_box");
    dlg->accept();
  });
  QTest::mouseClick(qobject_cast<QToolButton*>(ribbon->FindElement("Main", "Help", 3)), Qt::LeftButton);
  EXPECT_TRUE(seen);
  // Commas in a version text become dots.
  EXPECT_EQ(CAboutDlg::VersionText("1,2,0,5"), "Ver. 1.2.0.5");

  // The tutorial opens in the desktop's browser (caught here), pictures and all.
  UrlCatcher catcher;
  // While the handler is set, file addresses go to the catcher and no browser starts. "Open" must
  // match the name of its slot.
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  frame->RunCommand(ID_HELP_TUTORIAL);
  // The handler is removed before the assertions, which can leave the test early and destroy the
  // catcher while Qt would still point to it.
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 1);
  const fs::path page = catcher.urls[0].toLocalFile().toStdString();
  EXPECT_EQ(page.filename(), "pixolt.html");
  EXPECT_TRUE(fs::is_regular_file(page));
  const std::string html = pixolt::test::ReadFile(page);
  for (const char* picture : {"welcome.png", "bundled-project.png", "project-info.png"}) {
    // Each picture has to be named in the page and also lie beside it, or the tutorial would open
    // with gaps.
    EXPECT_NE(html.find(picture), std::string::npos) << picture;
    EXPECT_TRUE(fs::is_regular_file(page.parent_path() / picture)) << picture;
  }
  // The warning and the opened page exclude each other, so this text must not have appeared.
  EXPECT_FALSE(
      m_prompt->Saw("The tutorial is not present. Please contact Tessaro Software to get the tutorial."));
}

TEST(ShortReportDlg, TicksEveryLineAndOffersDetailsOnlyWithAPath) {
  // This test has no running application behind it, yet a widget cannot be created without a
  // QApplication.
  pixolt::test::EnsureGuiApplication();
  CShortReportDlg dlg;
  // The lines must be set before show(), which is when the dialog fills its list.
  dlg.m_arrLines = {"Images: 5", "Bundled: 4"};
  dlg.show();
  ASSERT_EQ(dlg.GetList()->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.GetList()->topLevelItem(1)->text(0), "Bundled: 4");
  EXPECT_FALSE(dlg.GetDetailsButton()->isVisible());
  // The column takes nine tenths of the visible width, for example 270 of 300 pixels, with 2
  // pixels allowed for rounding.
  EXPECT_NEAR(dlg.GetList()->columnWidth(0), dlg.GetList()->viewport()->width() * 0.9, 2);
  dlg.hide();
  // The path is read when the dialog is shown, so it has to be hidden and shown again for the
  // button to appear.
  dlg.m_strDetailsPath = "/tmp/report.txt";
  dlg.show();
  EXPECT_TRUE(dlg.GetDetailsButton()->isVisible());
  EXPECT_EQ(dlg.GetList()->topLevelItemCount(), 2);  // filled again, not twice
}

}  // namespace

}  // namespace pixolt

#include "main_frame_test.moc"
