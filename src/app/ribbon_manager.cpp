/*
 * Builds the ribbon once, in the constructor, and wires its elements to the shared command
 * actions. A button gets its text, tooltip and icon from the command table and its behaviour from
 * the QAction that CCommandActions holds for the same id, so several elements can stand for one
 * command. Controls that carry a value, the point size slider and the colour button, trigger their
 * action when the value changes and are found again by their position in a panel. The order in
 * which elements are added is therefore part of the interface.
 */
#include "app/ribbon_manager.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>

#include "app/command_actions.h"
#include "app/icons.h"
#include "project/commands.h"
#include "ui/ribbon_application_menu.h"
#include "ui/ribbon_bar.h"
#include "ui/ribbon_controls.h"

namespace pixolt {

using namespace project::commands;

namespace {
// The id must have an entry in the command table, because the result of the lookup is dereferenced
// directly. The same holds for Icon below.
QString RibbonText(int id) {
  return QString::fromUtf8(FindCommand(id)->ribbonText);
}
QString Tooltip(int id) {
  return QString::fromStdString(CommandTooltip(id));
}
QIcon Icon(int id) {
  return app::CommandIcon(QString::fromUtf8(FindCommand(id)->icon));
}
}  // namespace

// The Main category is built before View, which makes it number 0, the one selected at the end.
// The recent files function is only passed through to the application menu.
CRibbonManager::CRibbonManager(CCommandActions& actions, QMenu* stylesMenu,
                               std::function<QStringList()> recentFiles, QWidget* parent)
    : QObject(parent), m_actions(actions) {
  m_pRibbon = new CRibbonBar(parent);
  BuildApplicationButton(std::move(recentFiles));
  BuildMainCategory();
  BuildViewCategory();
  BuildTabRow(stylesMenu);
  m_pRibbon->SetActiveCategory(0);
}

QWidget* CRibbonManager::Button(int id, bool large) {
  return ui::CreateRibbonButton(m_actions.Get(id), RibbonText(id), Tooltip(id), Icon(id), large);
}

void CRibbonManager::BuildApplicationButton(std::function<QStringList()> recentFiles) {
  QToolButton* button = m_pRibbon->GetApplicationButton();
  button->setIcon(app::ApplicationIcon());
  button->setToolTip(tr("Main button"));
  m_pApplicationMenu = new CRibbonApplicationMenu(tr("Main category"), button);
  // The order of the ids is the order in which the entries are added. Exit is not in the list
  // because it goes to the bottom of the menu on its own.
  for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_EXPORT_MODEL, ID_TEST_GPU, ID_VIEW_GPU_STATUS,
                 ID_PASSPORT_CALIBRATION})
    m_pApplicationMenu->AddCommand(
        ui::CreateProxyAction(m_actions.Get(id), RibbonText(id), Icon(id), m_pApplicationMenu));
  m_pApplicationMenu->SetBottomCommand(ui::CreateProxyAction(
      m_actions.Get(ID_APP_EXIT), RibbonText(ID_APP_EXIT), Icon(ID_APP_EXIT), m_pApplicationMenu));
  m_pApplicationMenu->SetRecentList(tr("Recent documents"), kRecentWidth, std::move(recentFiles));
  // Passes the menu's signal on as the manager's own, so a listener needs to know only the
  // manager.
  connect(m_pApplicationMenu, &CRibbonApplicationMenu::recentFileChosen, this,
          &CRibbonManager::recentFileChosen);
  button->setMenu(m_pApplicationMenu);
  // Its key tip: Alt+F opens it.
  auto* keyTip = new QShortcut(QKeySequence("Alt+F"), m_pRibbon);
  // showMenu opens whatever menu the button has at that moment, which is the application menu set
  // above.
  connect(keyTip, &QShortcut::activated, button, &QToolButton::showMenu);
}

// Fills the panels from left to right in the order of the calls. The separators split the workflow
// into adding and bundling images, scaling and control points, reconstruction, and the report.
void CRibbonManager::BuildMainCategory() {
  CRibbonCategory* main = m_pRibbon->AddCategory(tr("Main"));
  CRibbonPanel* file = main->AddPanel(tr("File"));
  file->AddLarge(Button(ID_FILE_NEW, true));
  file->AddLarge(Button(ID_FILE_OPEN, true));

  CRibbonPanel* workflow = main->AddPanel(tr("WorkFlow"));
  workflow->AddLarge(Button(ID_WORKFLOW_ADDIMAGES, true));
  workflow->AddLarge(Button(ID_WORKFLOW_DOBUNDLE, true));
  workflow->AddSeparator();
  workflow->AddLarge(Button(ID_WORKFLOW_SCALEMODEL, true));
  workflow->AddLarge(Button(ID_WORKFLOW_SCALEORTHO, true));
  workflow->AddLarge(Button(ID_WORKFLOW_GCP, true));
  workflow->AddSeparator();
  workflow->AddLarge(Button(ID_WORKFLOW_RECONSTRUCT, true));
  workflow->AddSeparator();
  workflow->AddLarge(Button(ID_WORKFLOW_VIEWBUNDLEREPORT, true));

  // The command table gives the Fotrix commands no ribbon place; without one they could not be
  // reached, since the ribbon stands in for the menu bar.
  CRibbonPanel* fotrix = main->AddPanel(tr("Fotrix"));
  fotrix->AddLarge(ui::CreateRibbonButton(m_actions.Get(ID_WORKFLOW_BUILDFOTRIX), tr("Build Fotrix"),
                                          tr("Build the Fotrix model of every reconstructed image"),
                                          app::CommandIcon("model"), true));
  fotrix->AddLarge(ui::CreateRibbonButton(m_actions.Get(ID_WORKFLOW_VIEWFOTRIXMODEL), tr("View Fotrix"),
                                          tr("Show the selected image's Fotrix model in the Fotrix viewer"),
                                          app::CommandIcon("view-top"), true));

  CRibbonPanel* tools = main->AddPanel(tr("Tools"));
  tools->AddLarge(Button(ID_MEASURE_DISTANCE, true));
  // Clean has no ribbon place in the command table either; the ribbon is the only way to it.
  tools->AddLarge(ui::CreateRibbonButton(m_actions.Get(ID_WORKFLOW_CLEAN), tr("Clean"),
                                         tr("Select points of the model and remove them"),
                                         app::CommandIcon("clean"), true));

  CRibbonPanel* help = main->AddPanel(tr("Help"));
  help->AddLarge(Button(ID_PROJECT_INFO, true));
  help->AddLarge(Button(ID_USER_DATA, true));
  help->AddLarge(Button(ID_HELP_TUTORIAL, true));
  help->AddLarge(Button(ID_APP_ABOUT, true));
}

// The numbers at the line ends are the element indices within the panel, and separators and labels
// count too. GetPointSizeSlider relies on the slider being number 5: with one more button after
// number 2, index 5 would be the label, and the cast there would give null. New elements therefore
// belong after the slider, or the index has to change with them.
void CRibbonManager::BuildViewCategory() {
  CRibbonCategory* category = m_pRibbon->AddCategory(tr("View"));
  CRibbonPanel* view = category->AddPanel(tr("View"));
  view->AddLarge(Button(ID_VIEW_BUNDLEMODEL, true));         // 0
  view->AddLarge(Button(ID_VIEW_CAMERAPOSITIONS, true));     // 1
  view->AddLarge(Button(ID_SHOWHIDE_MODELS, true));          // 2
  view->AddSeparator();                                      // 3
  view->AddSmall(ui::CreateRibbonLabel(tr("Points size")));  // 4
  // Positions run from kPointSizeMin to kPointSizeMax, that is from 1 to 5.
  auto* slider = new CRibbonSlider(100, kPointSizeMin, kPointSizeMax);
  slider->setToolTip(Tooltip(ID_POINTSDIMSLIDER));
  QAction* sliderCommand = m_actions.Get(ID_POINTSDIMSLIDER);
  // The changed signal reports later changes only, so the present state is copied once here.
  // Without this line a slider built while its command is disabled would look usable until the
  // next change.
  slider->setEnabled(sliderCommand->isEnabled());
  connect(sliderCommand, &QAction::changed, slider,
          [slider, sliderCommand] { slider->setEnabled(sliderCommand->isEnabled()); });
  // trigger() carries no value, so the new position does not travel with the command; it stays in
  // the slider, which GetPointSizeSlider makes available.
  connect(slider, &CRibbonSlider::positionChanged, sliderCommand,
          [sliderCommand] { sliderCommand->trigger(); });
  view->AddSmall(slider);                               // 5
  view->AddSeparator();                                 // 6
  view->AddLarge(Button(ID_COLOR_BY_ELEVATION, true));  // 7
  view->AddSeparator();                                 // 8
  view->AddLarge(Button(ID_ANAGLYPH, true));            // 9

  CRibbonPanel* presets = category->AddPanel(tr("3D Views"));
  for (int id : ViewPresetIds()) presets->AddSmall(Button(id, false));

  CRibbonPanel* windows = category->AddPanel(tr("Windows"));
  windows->AddSmall(ui::CreateRibbonCheckBox(m_actions.Get(ID_VIEW_STATUS_BAR),
                                             RibbonText(ID_VIEW_STATUS_BAR), Tooltip(ID_VIEW_STATUS_BAR)));
  windows->AddSmall(ui::CreateRibbonCheckBox(m_actions.Get(ID_VIEW_OUTPUTWND), RibbonText(ID_VIEW_OUTPUTWND),
                                             Tooltip(ID_VIEW_OUTPUTWND)));
  auto* colour = new CRibbonColorButton(RibbonText(ID_WINDOW_SWITCHBCKCOLOR), app::CommandIcon("background"));
  QAction* colourCommand = m_actions.Get(ID_WINDOW_SWITCHBCKCOLOR);
  // The colour button is a control of its own, not one made by CreateRibbonButton, so it is tied
  // to its command in two steps: FollowCommand here, and the connection below from a chosen colour
  // back to the command.
  ui::FollowCommand(colour, colourCommand);
  connect(colour, &CRibbonColorButton::colorChosen, colourCommand,
          [colourCommand] { colourCommand->trigger(); });
  // Third in the panel after the two check boxes, so it has index 2, the one
  // GetBackgroundColorButton asks for.
  windows->AddSmall(colour);
}

void CRibbonManager::BuildTabRow(QMenu* stylesMenu) {
  m_pStylesButton = new QToolButton;
  m_pStylesButton->setObjectName("VisualStylesButton");
  m_pStylesButton->setText(tr("Visual Styles"));
  m_pStylesButton->setToolTip(tr("Select application look"));
  m_pStylesButton->setIcon(app::CommandIcon("styles"));
  m_pStylesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_pStylesButton->setAutoRaise(true);
  // The button has no action of its own; with InstantPopup a press opens the styles menu without
  // delay.
  m_pStylesButton->setPopupMode(QToolButton::InstantPopup);
  m_pStylesButton->setMenu(stylesMenu);
  m_pRibbon->AddToTabRow(m_pStylesButton);

  // A second element for the About command, next to the one in the Help panel, and sharing its
  // action. It gets an empty text to show the icon alone; the object name tells the two apart, and
  // the usual text is kept in the ribbonText property.
  auto* about = ui::CreateRibbonButton(m_actions.Get(ID_APP_ABOUT), QString(), Tooltip(ID_APP_ABOUT),
                                       Icon(ID_APP_ABOUT), false);
  about->setObjectName("TabRowAbout");
  about->setProperty("ribbonText", RibbonText(ID_APP_ABOUT));
  m_pRibbon->AddToTabRow(about);
}

QWidget* CRibbonManager::FindElement(const QString& category, const QString& panel, int index) const {
  return m_pRibbon->FindElement(category, panel, index);
}

// Gives null if the element at this place is not a slider.
CRibbonSlider* CRibbonManager::GetPointSizeSlider() const {
  return qobject_cast<CRibbonSlider*>(FindElement("View", "View", 5));
}

CRibbonColorButton* CRibbonManager::GetBackgroundColorButton() const {
  return qobject_cast<CRibbonColorButton*>(FindElement("View", "Windows", 2));
}

}  // namespace pixolt
