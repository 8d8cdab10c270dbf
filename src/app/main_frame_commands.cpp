// The command handlers of the main window, the application and the project window. Work that
// belongs elsewhere registers its handler here too (Register), so that every command is routed
// from one place; commands whose work is not written yet simply have no handler.

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QProcess>
#include <QStatusBar>
#include <QUrl>

#include "app/app_services.h"
#include "app/child_frame.h"
#include "app/georef_command.h"
#include "app/main_frame.h"
#include "app/maker_info.h"
#include "app/passport_extraction_command.h"
#include "app/ribbon_manager.h"
#include "app/tutorial.h"
#include "app/user_data_dlg.h"
#include "georef/collimation.h"
#include "orientation/orientation_command.h"
#include "orientation/report_files.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "project/gpu_report.h"
#include "project/pixolt_doc.h"
#include "project/project_info_text.h"
#include "project/unsaved_changes.h"
#include "reconstruction/fotrix_build.h"
#include "reconstruction/model_export.h"
#include "reconstruction/reconstruction_command.h"
#include "support/system_info.h"
#include "ui/export_model_dlg.h"
#include "ui/gpu_status_dlg.h"
#include "ui/images_view.h"
#include "ui/output_pane.h"
#include "ui/process_settings_dlg.h"
#include "ui/ribbon_controls.h"
#include "ui/short_report_dlg.h"
#include "view3d/standard_view.h"
#include "view3d/widgets/pixolt_view.h"

namespace pixolt {

using namespace project::commands;

namespace {

// An id without a case of its own falls through to Top, so a preset added to ViewPresetIds also
// needs a case here, or its command will look from above.
view3d::StandardView PresetOfCommand(int id) {
  switch (id) {
    case ID_VIEW_BOTTOM:
      return view3d::StandardView::Bottom;
    case ID_VIEW_FRONT:
      return view3d::StandardView::Front;
    case ID_VIEW_BACK:
      return view3d::StandardView::Back;
    case ID_VIEW_LEFT:
      return view3d::StandardView::Left;
    case ID_VIEW_RIGHT:
      return view3d::StandardView::Right;
    case ID_VIEW_NE:
      return view3d::StandardView::NE;
    case ID_VIEW_NW:
      return view3d::StandardView::NW;
    case ID_VIEW_SE:
      return view3d::StandardView::SE;
    case ID_VIEW_SW:
      return view3d::StandardView::SW;
    case ID_VIEW_TOP:
    default:
      return view3d::StandardView::Top;
  }
}

// The 3D view of the active project window.
CPixoltView* ActiveView(const CMainFrame& frame) {
  // A null result means either that no project window is active or that its view is not a
  // CPixoltView; callers need only the one test.
  CChildFrame* child = frame.GetActiveChildFrame();
  return child ? qobject_cast<CPixoltView*>(child->GetView()) : nullptr;
}

// Packed 0x00BBGGRR.
unsigned PackedColour(const QColor& c) {
  // Red goes in the lowest byte. For example, the colour (0, 32, 64) gives 0 + 32 * 256 + 64 *
  // 65536 = 4202496, which is 0x00402000. Alpha is dropped.
  return static_cast<unsigned>(c.red()) | (static_cast<unsigned>(c.green()) << 8) |
         (static_cast<unsigned>(c.blue()) << 16);
}

// A sibling program with its arguments as a list: no shell sees them.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& a : arguments) list << QString::fromStdString(a);
  qint64 pid = 0;
  // The program runs detached and goes on after this one ends. The empty QString leaves the
  // working directory as it is, and pid is filled in only on success, so the log line comes after
  // the test.
  if (!QProcess::startDetached(QString::fromStdString(program), list, QString(), &pid)) return false;
  process::LogMessage("Started " + program + " (process " + std::to_string(pid) + ")");
  return true;
}

}  // namespace

// The id is noted in m_registered beside the handler, so a handler set directly through
// SetCommandHandler is not in that list. Many handlers capture this window and must not run once
// it is gone.
void CMainFrame::Register(int id, CommandHandler handler) {
  SetCommandHandler(id, std::move(handler));
  m_registered.push_back(id);
}

// Each handler receives the document the command is routed to. Those in the application and window
// groups ignore it or test it for null. Those under "project window" that use it do so without a
// test, so their commands may be routed only while there is a document.
void CMainFrame::RegisterCommandHandlers() {
  // ---- application
  Register(ID_FILE_NEW, [this](CPixoltDoc*) { m_app.NewProject(); });
  Register(ID_FILE_OPEN, [this](CPixoltDoc*) { m_app.OpenProject(); });
  Register(ID_APP_ABOUT, [this](CPixoltDoc*) { m_app.ShowAbout(); });

  // ---- window plumbing
  Register(ID_FILE_CLOSE, [this](CPixoltDoc*) {
    // close() is a request the project window can refuse, for instance when the user cancels the
    // question about unsaved changes.
    if (CChildFrame* child = GetActiveChildFrame()) child->close();
  });
  Register(ID_FILE_SAVE, [](CPixoltDoc* doc) {
    if (doc) project::SaveProject(*doc);
  });
  // Leaving through close() puts the menu command through the same questions and refusals as
  // closing the window itself.
  Register(ID_APP_EXIT, [this](CPixoltDoc*) { close(); });
  // isVisibleTo(this) tells whether the bar would show along with the frame, so the toggle flips
  // the bar's own state even while the frame is hidden.
  Register(ID_VIEW_STATUS_BAR,
           [this](CPixoltDoc*) { statusBar()->setVisible(!statusBar()->isVisibleTo(this)); });
  Register(ID_WINDOW_CASCADE, [this](CPixoltDoc*) { m_pMdiArea->cascadeSubWindows(); });
  // QMdiArea has a single tiling layout, so this command and ID_WINDOW_ARRANGE give the same
  // result.
  Register(ID_WINDOW_TILE_HORZ, [this](CPixoltDoc*) { m_pMdiArea->tileSubWindows(); });
  Register(ID_WINDOW_ARRANGE, [this](CPixoltDoc*) { m_pMdiArea->tileSubWindows(); });

  // ---- main frame
  Register(ID_VIEW_OUTPUTWND, [this](CPixoltDoc*) { m_pOutput->setVisible(!m_pOutput->isVisibleTo(this)); });
  Register(ID_TEST_GPU, [this](CPixoltDoc*) { OnTestGpu(); });
  Register(ID_VIEW_GPU_STATUS, [this](CPixoltDoc*) { OnGpuStatus(); });
  Register(ID_USER_DATA, [this](CPixoltDoc*) { OnUserData(); });
  Register(ID_HELP_TUTORIAL, [this](CPixoltDoc*) { OnTutorial(); });
  Register(ID_PASSPORT_CALIBRATION,
           [this](CPixoltDoc*) { app::RunPassportExtractionCommand(this, m_app.GetGpuStatus()); });
  // The handler copies the id because it outlives the loop variable style.
  for (const VisualStyleName& style : VisualStyleNames())
    Register(style.id, [this, id = style.id](CPixoltDoc*) { SetApplicationLook(id); });

  // ---- project window: the document of its 3D view
  Register(ID_VIEW_BUNDLEMODEL, [](CPixoltDoc* doc) {
    // Building a bundle model that is not loaded yet comes with the bundle model itself.
    if (doc->m_bBundleModelLoaded) doc->SetBundleModelShown(doc->m_bShowBundleModel ? 0 : 1);
  });
  Register(ID_VIEW_CAMERAPOSITIONS,
           [](CPixoltDoc* doc) { doc->SetCameraPositionsShown(doc->m_bShowCameraPositions ? 0 : 1); });
  Register(ID_SHOWHIDE_MODELS, [](CPixoltDoc* doc) { doc->SetSurfacesShown(doc->m_bShowSurfaces ? 0 : 1); });
  // The command carries no value: the position is read from the slider when the handler runs, so
  // the slider must already have moved by then.
  Register(ID_POINTSDIMSLIDER, [this](CPixoltDoc* doc) {
    if (CRibbonSlider* slider = m_pRibbon->GetPointSizeSlider()) doc->SetTargetPointSize(slider->GetPos());
  });
  Register(ID_COLOR_BY_ELEVATION, [](CPixoltDoc* doc) { doc->ToggleColorByElevation(); });
  Register(ID_ANAGLYPH, [](CPixoltDoc* doc) { doc->ToggleAnaglyph(); });
  for (int id : ViewPresetIds())
    Register(id, [id](CPixoltDoc* doc) { doc->SetStandardView(PresetOfCommand(id)); });
  Register(ID_WINDOW_SWITCHBCKCOLOR, [this](CPixoltDoc* doc) { OnBackgroundColor(*doc); });
  Register(ID_PROJECT_INFO, [this](CPixoltDoc* doc) { OnProjectInfo(*doc); });
  Register(ID_WORKFLOW_VIEWBUNDLEREPORT, [this](CPixoltDoc* doc) { OnViewBundleReport(*doc); });
  Register(ID_WORKFLOW_DOBUNDLE, [this](CPixoltDoc* doc) { OnDoBundle(*doc); });
  Register(ID_WORKFLOW_RECONSTRUCT, [this](CPixoltDoc* doc) { RunReconstruction(*doc, true); });
  // Nothing happens without a target model, and an empty path means that the user left the dialog
  // without choosing a file.
  Register(ID_EXPORT_MODEL, [this](CPixoltDoc* doc) {
    if (!doc->GetTargetModel()) return;
    const QString path = AskExportModelPath(this, QString::fromStdString(doc->GetProjectFolder()));
    if (!path.isEmpty()) reconstruction::ExportModelCommand(*doc, path.toStdString());
  });
  Register(ID_WORKFLOW_BUILDFOTRIX, [](CPixoltDoc* doc) { reconstruction::BuildFotrixModels(*doc); });
  // StartProgram is passed in as the launcher, so the viewer starts detached and its start is
  // logged.
  Register(ID_WORKFLOW_VIEWFOTRIXMODEL, [](CPixoltDoc* doc) {
    reconstruction::ViewFotrixModel(*doc, ui::SelectedImage(*doc), reconstruction::FotrixViewerPath(),
                                    StartProgram);
  });
  // Reconstruction follows only when the collimation command returns true; otherwise the existing
  // results are left as they are.
  Register(ID_WORKFLOW_GCP, [this](CPixoltDoc* doc) {
    if (RunCollimationCommand(this, *doc, georef::CollimationMode::Gcp)) RunReconstruction(*doc, false);
  });
  Register(ID_WORKFLOW_SCALEMODEL, [this](CPixoltDoc* doc) {
    if (RunCollimationCommand(this, *doc, georef::CollimationMode::ScaleModel))
      RunReconstruction(*doc, false);
  });
  // Here the follow-up depends on the answer to a question rather than on a result of the scaling
  // itself.
  Register(ID_WORKFLOW_SCALEORTHO, [this](CPixoltDoc* doc) {
    if (CPixoltView* view = ActiveView(*this)) view->OnScaleOrtho();
    if (AskReconstructionAfterScaling(*doc)) RunReconstruction(*doc, false);
  });
  Register(ID_MEASURE_DISTANCE, [this](CPixoltDoc*) {
    // One command both starts and stops measuring: tool mode 3 is the measuring state, so a second
    // call ends it.
    if (CPixoltView* view = ActiveView(*this))
      view->m_toolMode == 3 ? view->StopMeasuring() : view->StartMeasuring();
  });
  Register(ID_WORKFLOW_CLEAN, [this](CPixoltDoc*) {
    if (CPixoltView* view = ActiveView(*this)) view->RunSelectionTool();
  });
}

// The scaling commands re-run it without the overwrite question once the block has moved.
void CMainFrame::RunReconstruction(CPixoltDoc& doc, bool askOverwrite) {
  // The chooser is shared state outside this window and captures this. It is set before the run,
  // which may need to ask for settings, and cleared right after, so that no later caller reaches a
  // dialog parented to this window.
  reconstruction::SetSettingsChooser(
      [this](CPixoltDoc& d) { return CProcessSettingsDlg(d, this).exec() == QDialog::Accepted; });
  reconstruction::RunReconstruction(doc, askOverwrite);
  reconstruction::SetSettingsChooser(nullptr);
}

void CMainFrame::OnDoBundle(CPixoltDoc& doc) {
  // The status text is refreshed after every run, whatever its outcome, because the result of
  // RunOrientation is not looked at here.
  orientation::RunOrientation(doc, m_app.GetGpuStatus());
  doc.UpdateStatusText();
}

void CMainFrame::OnTestGpu() {
  // The forced check has to come first, since the report lines are built from the facts read after
  // it. The lines are set before exec() because the dialog fills its list when it is shown.
  m_app.CheckGpuStatus(true);
  CShortReportDlg dlg(this);
  dlg.m_arrLines = project::GpuTestReportLines(project::ReadGpuFacts());
  dlg.exec();
}

void CMainFrame::OnGpuStatus() {
  // Unlike OnTestGpu, this calls for no new check and shows the facts as they are already
  // recorded.
  CGpuStatusDlg dlg(m_app.GetGpuStatus(), project::ReadGpuFacts(), this);
  dlg.exec();
}

void CMainFrame::OnUserData() {
  CUserDataDlg dlg(project::ReadUserData(), this);
  dlg.exec();
}

void CMainFrame::OnTutorial() {
  // An empty path means that no tutorial was found; only then does the warning below appear.
  const QString tutorial = app::FindTutorial();
  if (!tutorial.isEmpty()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(tutorial));
    return;
  }
  platform::GetPrompt().Message(
      std::string("The tutorial is not present. Please contact ") + app::kMakerName + " to get the tutorial.",
      platform::Icon::Warning);
}

void CMainFrame::OnProjectInfo(CPixoltDoc& doc) {
  // The text is empty when the project has no information file, and then no message box opens.
  const std::string text = project::ProjectInfoText(doc);
  if (!text.empty()) platform::GetPrompt().Message(text, platform::Icon::Information);
}

void CMainFrame::OnViewBundleReport(CPixoltDoc& doc) {
  const QString report = QString::fromStdString(BundleReportPath(doc));
  // The report may have been deleted since the command was last enabled, so its presence is tested
  // again before the desktop is asked to open it.
  if (QFileInfo::exists(report)) QDesktopServices::openUrl(QUrl::fromLocalFile(report));
}

void CMainFrame::OnBackgroundColor(CPixoltDoc& doc) {
  // The colour is taken from the button at the time of the command, so the button must hold the
  // new choice before the command is sent.
  if (CRibbonColorButton* button = m_pRibbon->GetBackgroundColorButton())
    doc.SetBackgroundColor(PackedColour(button->GetColor()));
}

}  // namespace pixolt
