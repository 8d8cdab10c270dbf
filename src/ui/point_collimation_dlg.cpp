/*
 * Drives an interactive measuring session in which the shared state sits in m_collimation and the
 * widgets are redrawn from it. Initialise has to succeed before anything else works, and exec
 * calls it. User actions change m_collimation first, then FillPointList and ShowMarks rebuild the
 * rows and the canvas marks, and UpdateButtons derives what may be pressed next. The closing steps
 * run in order: Evaluate enables Apply, ApplyToImages enables OK, and OnOk writes the point files.
 * Rows are identified by the point id in their user data, since sorting and refilling make row
 * positions and item pointers short-lived.
 */
#include "ui/point_collimation_dlg.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "geometry/control_point_files.h"
#include "georef/apply_stage.h"
#include "georef/evaluate_stage.h"
#include "georef/point_file_import.h"
#include "orientation/report_files.h"
#include "platform/prompt.h"
#include "process/run_pumping.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "support/profile_keys.h"
#include "support/text_number.h"
#include "ui/image_canvas.h"
#include "ui/mono_collimation_dlg.h"
#include "ui/points_import_dlg.h"

namespace pixolt {

namespace {

// The canvas palette the "Points"/"Color" setting indexes.
const QColor kPalette[] = {QColor(0, 0, 0),     QColor(255, 0, 0),    QColor(255, 255, 0),
                           QColor(0, 255, 0),   QColor(0, 255, 255),  QColor(0, 0, 255),
                           QColor(255, 0, 255), QColor(255, 255, 255)};

// Picks the entry with the smallest squared RGB distance. Black at index 0 is left out, so the
// result is 1 to 7. The comparison is strict, so a tie keeps the lower index: pure black is 65025
// away from red, green and blue alike and gives 1, red. The starting value 1 << 30 is above the
// largest possible distance, 3 * 255 * 255 = 195075.
int NearestPaletteIndex(const QColor& c) {
  int best = 1;
  int bestDistance = 1 << 30;
  for (int i = 1; i < 8; ++i) {
    const int d = (c.red() - kPalette[i].red()) * (c.red() - kPalette[i].red()) +
                  (c.green() - kPalette[i].green()) * (c.green() - kPalette[i].green()) +
                  (c.blue() - kPalette[i].blue()) * (c.blue() - kPalette[i].blue());
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The format must hold exactly three conversions for double. Text beyond 127 characters is cut by
// snprintf, not written past the buffer.
std::string Format3(const char* format, double a, double b, double c) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

CABAPtCollDlg::CABAPtCollDlg(georef::CollimationMode mode, CPixoltDoc* doc, QWidget* parent)
    : QDialog(parent), m_nMode(mode), m_pDoc(doc) {
  // A setting that does not read as a number, or lies outside 1 to 7, falls back to 3, green. This
  // is the same range NearestPaletteIndex can produce, so a colour saved by ChoosePointsColour
  // comes back unchanged.
  const int index = support::StringToInt(support::GetProfileValue(support::keys::kPointsColor)).value_or(3);
  m_pointsColour = kPalette[index >= 1 && index < 8 ? index : 3];
  BuildControls();
}

CABAPtCollDlg::~CABAPtCollDlg() = default;

// Creates the widgets and connects them, without touching the document or the collimation. What
// depends on their content is filled in by Initialise.
void CABAPtCollDlg::BuildControls() {
  setWindowTitle(m_nMode == georef::CollimationMode::Gcp ? "GCP Collimation" : "Scale Model");
  m_pCanvas = new CImageCanvas(this);
  m_pCanvas->setMinimumSize(720, 540);
  m_pImages = new QListWidget(this);
  m_pPoints = new QTreeWidget(this);
  m_pPoints->setColumnCount(4);
  m_pPoints->setHeaderLabels({"Point ID", "Image ID", "res", "mean res"});
  m_pPoints->setRootIsDecorated(false);
  m_pPoints->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pPoints->setSortingEnabled(true);
  m_pPoints->sortByColumn(0, Qt::AscendingOrder);
  // The mean residual is still written to this column by FillPointList; it is only kept out of
  // sight.
  m_pPoints->setColumnHidden(3, true);
  m_pAddPoints = new QPushButton("Add Points", this);
  m_pColour = new QPushButton("Points Color", this);
  m_pRefine = new QPushButton("Refine Collimation", this);
  m_pEvaluate = new QPushButton("Evaluate", this);
  m_pApply = new QPushButton("Apply to Images", this);
  m_pReport = new QToolButton(this);
  m_pReport->setText("Report");
  m_pReport->setToolTip("Open the adjustment report");
  m_pDistanceLabel = new QLabel("Reference Distance", this);
  m_pDistance = new QLineEdit(this);
  m_pOk = new QPushButton("OK", this);
  m_pCancel = new QPushButton("Cancel", this);
  m_pStatus = new QLabel(this);
  m_pProgress = new QProgressBar(this);
  m_pProgress->setVisible(false);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Images", this));
  left->addWidget(m_pImages, 1);
  left->addWidget(new QLabel("Collimations", this));
  left->addWidget(m_pPoints, 2);
  auto* distance = new QHBoxLayout;
  distance->addWidget(m_pDistanceLabel);
  distance->addWidget(m_pDistance);
  left->addLayout(distance);
  auto* buttons = new QGridLayout;
  buttons->addWidget(m_pAddPoints, 0, 0);
  buttons->addWidget(m_pColour, 0, 1);
  buttons->addWidget(m_pRefine, 1, 0);
  buttons->addWidget(m_pEvaluate, 1, 1);
  buttons->addWidget(m_pApply, 2, 0);
  buttons->addWidget(m_pReport, 2, 1);
  left->addLayout(buttons);
  auto* hints = new QVBoxLayout;
  hints->addWidget(new QLabel("SHIFT + Click to add a collimation", this));
  hints->addWidget(new QLabel("CTRL+ Click to remove a collimation", this));
  left->addLayout(hints);
  auto* close = new QHBoxLayout;
  close->addWidget(m_pOk);
  close->addWidget(m_pCancel);
  left->addLayout(close);
  auto* leftWidget = new QWidget(this);
  leftWidget->setLayout(left);
  leftWidget->setMaximumWidth(380);

  auto* top = new QHBoxLayout;
  top->addWidget(leftWidget);
  top->addWidget(m_pCanvas, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  auto* status = new QHBoxLayout;
  status->addWidget(m_pStatus, 1);
  status->addWidget(m_pProgress);
  layout->addLayout(status);
  resize(1280, 800);

  // OK stays off until ApplyToImages succeeds, and Apply until Evaluate does. Evaluate and Refine
  // follow the ticks and the selection through UpdateButtons.
  m_pOk->setEnabled(false);
  m_pColour->setEnabled(true);
  m_pEvaluate->setEnabled(false);
  m_pRefine->setEnabled(false);
  m_pApply->setEnabled(false);

  // Row changes made by code arrive here as well as the user's clicks, and SelectImage relies on
  // that.
  connect(m_pImages, &QListWidget::currentRowChanged, this, [this](int row) { SelectImage(row); });
  connect(m_pPoints, &QTreeWidget::itemChanged, this, &CABAPtCollDlg::OnItemChanged);
  connect(m_pPoints, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(m_pPoints, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (item) GoToPoint(item->data(0, Qt::UserRole).toInt());
  });
  connect(m_pCanvas, &CImageCanvas::mouseDown, this,
          [this](QPointF pixel, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
            if (button == Qt::LeftButton) CanvasClick(pixel, modifiers);
          });
  connect(m_pAddPoints, &QPushButton::clicked, this, &CABAPtCollDlg::AddPoints);
  connect(m_pColour, &QPushButton::clicked, this, &CABAPtCollDlg::ChoosePointsColour);
  connect(m_pRefine, &QPushButton::clicked, this, &CABAPtCollDlg::RefineCollimation);
  connect(m_pEvaluate, &QPushButton::clicked, this, &CABAPtCollDlg::Evaluate);
  connect(m_pApply, &QPushButton::clicked, this, &CABAPtCollDlg::ApplyToImages);
  connect(m_pReport, &QToolButton::clicked, this, &CABAPtCollDlg::OpenReport);
  connect(m_pOk, &QPushButton::clicked, this, &CABAPtCollDlg::OnOk);
  connect(m_pCancel, &QPushButton::clicked, this, &CABAPtCollDlg::reject);
}

// Loads the collimation, remembers the files for Cancel, then fills the controls. The order
// matters: the file contents must be read before Evaluate or OK gets a chance to write them, and
// the lists need an opened collimation.
bool CABAPtCollDlg::Initialise() {
  if (!m_pDoc) return false;
  const georef::OpenStatus status = m_collimation.Open(*m_pDoc, m_nMode);
  if (status != georef::OpenStatus::Opened) {
    platform::GetPrompt().Message(georef::OpenStatusMessage(status), platform::Icon::Warning);
    return false;
  }
  // What Evaluate and OK may write, kept for Cancel.
  const std::string folder = m_pDoc->GetProjectFolder();
  const std::string bundle = orientation::BundleFolder(*m_pDoc) + m_pDoc->GetProjectName() + ".atout_t";
  for (const std::string& path : {folder + "ControlPoints.gcp", folder + "ControlPoints.dcp", bundle}) {
    std::string bytes;
    m_mapSavedFiles[path] = std::filesystem::exists(path) && georef::ReadWholeFile(path, bytes)
                                ? std::optional(bytes)
                                : std::nullopt;
  }
  const bool gcp = m_nMode == georef::CollimationMode::Gcp;
  m_pAddPoints->setVisible(gcp);
  m_pReport->setVisible(gcp);
  m_pDistanceLabel->setVisible(!gcp);
  m_pDistance->setVisible(!gcp);
  if (!gcp) {
    const auto& points = m_collimation.m_mapPoints;
    // The field starts with the present distance between points 0 and 1: ground points (0,0,0) and
    // (3,4,0) show 5.000. at() throws for a missing key, so scale mode depends on Open having put
    // both ids in the map.
    m_pDistance->setText(QString::asprintf("%.3lf", (points.at(1).ptGround - points.at(0).ptGround).norm()));
  }
  for (const CPixoltImage& img : m_pDoc->m_arrImages)
    m_pImages->addItem(QString::fromStdString(img.GetName()));
  FillPointList();
  // Selecting the row sends currentRowChanged, which loads the first photograph through
  // SelectImage.
  if (m_pImages->count() > 0) m_pImages->setCurrentRow(0);
  m_pReport->setEnabled(
      std::filesystem::exists(orientation::BundleFolder(*m_pDoc) + m_pDoc->GetProjectName() + ".atout"));
  UpdateButtons();
  return true;
}

// When Initialise fails, the caller gets Rejected and the dialog is never shown.
int CABAPtCollDlg::exec() {
  if (!Initialise()) return QDialog::Rejected;
  return QDialog::exec();
}

// Gives the id from the row's user data, or nothing when no row is selected.
std::optional<int> CABAPtCollDlg::GetSelectedPoint() const {
  const QList<QTreeWidgetItem*> selected = m_pPoints->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  return selected.front()->data(0, Qt::UserRole).toInt();
}

// Searches by id because the sort order decides where a row stands. An unknown id leaves the
// selection as it was. A changed selection reaches UpdateButtons through itemSelectionChanged.
void CABAPtCollDlg::SelectPoint(int id) {
  for (int i = 0; i < m_pPoints->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_pPoints->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toInt() == id) {
      m_pPoints->setCurrentItem(item);
      item->setSelected(true);
    }
  }
}

// Rebuilds every row from m_mapCollimations, marks the worst residual in red and puts the
// selection back by id. All earlier QTreeWidgetItem pointers are invalid afterwards, so callers
// should hold on to ids only.
void CABAPtCollDlg::FillPointList() {
  // Colouring the worst row below sends itemChanged for column 0 too; without the flag
  // OnItemChanged would take it for a tick by the user.
  m_bFilling = true;
  // Must be read before clear() destroys the rows that carry the selection.
  const std::optional<int> selected = GetSelectedPoint();
  // With sorting on, each inserted row could move at once; it is switched back on when the list is
  // complete.
  m_pPoints->setSortingEnabled(false);
  m_pPoints->clear();
  const bool scale = m_nMode == georef::CollimationMode::ScaleModel;
  // With fewer than three collimations the residual column shows zeros instead of the stored
  // values.
  const bool residuals = m_collimation.m_mapCollimations.size() >= 3;
  QTreeWidgetItem* worst = nullptr;
  double worstMean = 0.0;
  for (auto& [id, coll] : m_collimation.m_mapCollimations) {
    // In scale mode a point with a collimated image counts as used, whatever its flag was before.
    // The box below is ticked for every point in this mode, used or not.
    if (scale) m_collimation.SetUsed(id, coll.nImage >= 0 || coll.bUsed);
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, id);
    // Numbers, not texts, so that the list sorts 2 before 10.
    item->setData(0, Qt::DisplayRole, id);
    item->setData(1, Qt::DisplayRole, coll.nImage);
    const geometry::Vector3& r = coll.vResidual;
    item->setText(2, QString::fromStdString(residuals ? Format3("%.3f %.3f %.3f", r.x(), r.y(), r.z())
                                                      : "0.0 0.0 0.0"));
    // Mean of the absolute components, so opposite signs do not cancel: (0.3, -0.6, 0.0) gives
    // 0.3, not -0.1.
    const double mean = (std::abs(r.x()) + std::abs(r.y()) + std::abs(r.z())) / 3.0;
    item->setText(3, QString::asprintf("%.3f", mean));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, coll.bUsed || scale ? Qt::Checked : Qt::Unchecked);
    m_pPoints->addTopLevelItem(item);
    // The first row is taken as candidate even at zero, then only a strictly larger mean replaces
    // it: means 0.0, 0.3, 0.3 leave the second row. The 0.0001 limit after the loop keeps a list
    // of zero residuals free of red.
    if (mean > worstMean || !worst) {
      worstMean = mean;
      worst = item;
    }
  }
  if (worst && worstMean > 0.0001)
    for (int c = 0; c < 4; ++c) worst->setForeground(c, QColor(255, 0, 0));
  m_pPoints->setSortingEnabled(true);
  m_pPoints->header()->resizeSection(0, 70);
  m_pPoints->header()->resizeSection(1, 60);
  if (selected) SelectPoint(*selected);
  m_bFilling = false;
  UpdateButtons();
}

// Counts the ticks in the list itself, so it has to run after the rows or their boxes change.
// Evaluate needs at least two ticks. In GCP mode Refine also needs a selected point that is in
// use; in scale mode it is always on, and RefineCollimation checks the selection itself.
void CABAPtCollDlg::UpdateButtons() {
  int ticked = 0;
  for (int i = 0; i < m_pPoints->topLevelItemCount(); ++i)
    ticked += m_pPoints->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0;
  m_pEvaluate->setEnabled(ticked >= 2);
  const std::optional<int> id = GetSelectedPoint();
  const bool scale = m_nMode == georef::CollimationMode::ScaleModel;
  m_pRefine->setEnabled(scale || (id && m_collimation.m_mapCollimations.count(*id) &&
                                  m_collimation.m_mapCollimations.at(*id).bUsed));
}

// Only a change in column 0 made outside a refill counts. GCP mode passes the tick on to the
// collimation; scale mode does not let a point be switched off.
void CABAPtCollDlg::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (m_bFilling || column != 0 || !item) return;
  const int id = item->data(0, Qt::UserRole).toInt();
  if (m_nMode == georef::CollimationMode::ScaleModel) {
    // Ticking the box again sends itemChanged and re-enters this method; the flag ends that inner
    // call at the first line.
    m_bFilling = true;
    item->setCheckState(0, Qt::Checked);
    m_bFilling = false;
  } else {
    m_collimation.SetUsed(id, item->checkState(0) == Qt::Checked);
  }
  UpdateButtons();
}

// Shows one photograph and keeps list and canvas in step. The index is reset to -1 first, so after
// a bad index or a failed load there is no current image: CanvasClick then ignores clicks and
// ShowMarks draws nothing.
void CABAPtCollDlg::SelectImage(int image) {
  m_nImage = -1;
  m_pCanvas->ClearImage();
  if (image < 0 || image >= static_cast<int>(m_pDoc->m_arrImages.size())) return;
  // A call from code, such as GoToPoint, moves the list row first. The row signal calls this
  // method again with matching numbers and that inner call does the loading, so returning here
  // avoids loading twice.
  if (m_pImages->currentRow() != image) {
    m_pImages->setCurrentRow(image);  // comes back here
    return;
  }
  if (!m_pCanvas->SetImage(m_pDoc->m_arrImages[static_cast<std::size_t>(image)].GetPath())) {
    platform::GetPrompt().Message("Unable to find selected image!", platform::Icon::Warning);
    return;
  }
  m_nImage = image;
  ShowMarks();
  m_pCanvas->FitImage();
}

// Redraws all marks of the current image. A point collimated on this image gets its own pixel in
// the full colour, and the continue skips its observations, so SetMark is not called a second time
// for the same id.
void CABAPtCollDlg::ShowMarks() {
  m_pCanvas->ClearMarks();
  if (m_nImage < 0) return;
  for (const auto& [id, coll] : m_collimation.m_mapCollimations) {
    if (coll.nImage == m_nImage) {
      m_pCanvas->SetMark(id, QPointF(coll.ptPixel.x(), coll.ptPixel.y()), QString::number(id),
                         m_pointsColour);
      continue;
    }
    // The automatic observations of this image, in the same colour but lighter.
    for (const georef::PixelObservation& obs : m_collimation.GetObservations(id))
      if (obs.nImage == m_nImage)
        m_pCanvas->SetMark(id, QPointF(obs.ptPixel.x(), obs.ptPixel.y()), QString::number(id),
                           m_pointsColour.lighter(160));
  }
}

// Exactly one of Shift and Ctrl must be held; with none or both, shift == ctrl and the click is
// ignored. Ctrl removes the collimation of the point selected in the list, wherever on the image
// the click falls.
void CABAPtCollDlg::CanvasClick(const QPointF& pixel, Qt::KeyboardModifiers modifiers) {
  const bool shift = modifiers & Qt::ShiftModifier, ctrl = modifiers & Qt::ControlModifier;
  if (shift == ctrl || m_nImage < 0) return;
  const std::optional<int> id = GetSelectedPoint();
  if (!id) return;
  if (ctrl) {
    m_pCanvas->RemoveMark(*id);
    m_collimation.RemoveCollimation(*id);
    FillPointList();
    return;
  }
  // The mark and the status text are set before the matching, and the pending messages are pumped
  // to let them appear before Collimate starts.
  m_pCanvas->SetMark(*id, pixel, QString::number(*id), m_pointsColour);
  m_pStatus->setText("Matching the point on the other images...");
  platform::PumpMessages();
  const georef::MeasureStatus status =
      m_collimation.Collimate(*id, m_nImage, geometry::Point2(pixel.x(), pixel.y()));
  m_pStatus->clear();
  if (status == georef::MeasureStatus::OutOfModel) {
    platform::GetPrompt().Message(georef::MeasureStatusMessage(status), platform::Icon::Information);
    return;
  }
  if (status != georef::MeasureStatus::Measured) {
    platform::GetPrompt().Message(georef::MeasureStatusMessage(status), platform::Icon::Warning);
    return;
  }
  // The list is rebuilt before refining because RefineCollimation takes its point from the
  // selection, which FillPointList restores to the same id.
  FillPointList();
  ShowMarks();
  RefineCollimation();
}

// Collects the images of the selected point in four parallel vectors, lets the user correct them
// in the monoscopic dialog and stores what comes back. Images are ordered: the collimated one
// first, then the other observations, then oriented images where the point is only predicted.
void CABAPtCollDlg::RefineCollimation() {
  const std::optional<int> id = GetSelectedPoint();
  if (!id) {
    platform::GetPrompt().Message("Select a point from list", platform::Icon::Information);
    return;
  }
  // Leaves quietly for a point that is unknown or unused, or whose model position is exactly
  // (0,0,0), which is treated as having no position to predict from.
  const auto coll = m_collimation.m_mapCollimations.find(*id);
  if (coll == m_collimation.m_mapCollimations.end() || !coll->second.bUsed ||
      coll->second.ptModel.squaredNorm() == 0.0)
    return;
  const double missing = CMonoCollimationDlg::kMissing;
  std::vector<int> images;
  std::vector<std::string> paths;
  std::vector<geometry::Point2> predicted, measured;
  auto add = [&](int image, const geometry::Point2& p, const geometry::Point2& m) {
    // The first entry for an image wins. This lets the second pass run over all observations again
    // without repeating the collimated image, and keeps a prediction from displacing a
    // measurement.
    if (std::find(images.begin(), images.end(), image) != images.end()) return;
    images.push_back(image);
    paths.push_back(m_pDoc->m_arrImages[static_cast<std::size_t>(image)].GetPath());
    predicted.push_back(p);
    measured.push_back(m);
  };
  const std::vector<georef::PixelObservation> observations = m_collimation.GetObservations(*id);
  for (const georef::PixelObservation& obs : observations)
    if (obs.nImage == coll->second.nImage) add(obs.nImage, obs.ptPixel, obs.ptPixel);
  for (const georef::PixelObservation& obs : observations) add(obs.nImage, obs.ptPixel, obs.ptPixel);
  for (int i = 0; i < m_collimation.GetImageCount(); ++i) {
    if (!m_collimation.IsOriented(i)) continue;
    const auto p = m_collimation.Predict(i, coll->second.ptModel);
    const COrientation& o = m_collimation.GetOrientation(i);
    // Predictions up to 500 pixels outside the frame are still offered, as the prediction may be
    // off. For a width of 4000, x = -320 and x = 4400 are kept and x = 4600 is dropped.
    if (p && p->x() > -500 && p->x() < o.GetWidth() + 500 && p->y() > -500 && p->y() < o.GetHeight() + 500)
      add(i, *p, geometry::Point2(missing, missing));
  }
  CMonoCollimationDlg dlg(paths, predicted, measured, this);
  const int result = m_runMonoDialog ? m_runMonoDialog(dlg) : dlg.exec();
  // Cancelling the refinement keeps the collimation as it stood, including one just measured by
  // CanvasClick.
  if (result != QDialog::Accepted) return;
  std::vector<georef::PixelObservation> updated;
  // Entry k of the dialog's result belongs to images[k], so the vectors must keep the order in
  // which they were passed. Images still marked missing are dropped.
  for (std::size_t k = 0; k < images.size(); ++k)
    if (!CMonoCollimationDlg::IsMissing(dlg.GetMeasured()[k]))
      updated.push_back({images[k], dlg.GetMeasured()[k]});
  // A point needs measurements on at least two images. If three were offered and two come back
  // missing, one is left and the whole collimation is removed; the same happens when
  // SetObservations refuses the set.
  if (updated.size() < 2 || !m_collimation.SetObservations(*id, updated))
    m_collimation.RemoveCollimation(*id);
  m_collimation.m_bModified = true;
  FillPointList();
  ShowMarks();
}

// Checks the typed distance in scale mode, locks the controls, runs the adjustment and then
// refreshes everything from the changed collimation. The list and marks are refreshed on failure
// too, but only success enables Apply.
void CABAPtCollDlg::Evaluate() {
  georef::EvaluateOptions options;
  if (m_nMode == georef::CollimationMode::ScaleModel) {
    // Text that is not a number becomes 0.0 and is left to Check to judge.
    options.dReferenceDistance = support::StringToDouble(m_pDistance->text().toStdString()).value_or(0.0);
    const auto problem = options.Check(m_nMode);
    if (problem == georef::EvaluateOptions::Problem::InvalidReferenceDistance) {
      platform::GetPrompt().Message("Invalid reference distance!", platform::Icon::Warning);
      return;
    }
    if (problem == georef::EvaluateOptions::Problem::SmallReferenceDistance &&
        !platform::GetPrompt().Ask("Reference distance seems to be small.\nContinue anyway?",
                                   platform::Icon::Question))
      return;
  }
  // The adjustment runs on a worker while the dialog keeps drawing; nothing that reads or
  // changes the collimation answers until it is done.
  const std::initializer_list<QWidget*> locked = {m_pAddPoints, m_pCancel, m_pOk,     m_pApply,
                                                  m_pEvaluate,  m_pRefine, m_pColour, m_pReport,
                                                  m_pImages,    m_pPoints, m_pCanvas, m_pDistance};
  // Remembers each control's state, so that one already disabled before the run is not enabled by
  // the unlocking.
  std::map<QWidget*, bool> enabled;
  for (QWidget* w : locked) {
    enabled[w] = w->isEnabled();
    w->setEnabled(false);
  }
  m_pStatus->setText("Adjusting the block with the control points...");
  m_pProgress->setRange(0, 0);  // busy until the first iteration reports
  m_pProgress->setVisible(true);
  // The worker only stores these numbers; the timer reads them on the interface thread, where
  // widgets have to be changed.
  std::atomic<int> done{0}, range{0};
  QTimer timer;
  connect(&timer, &QTimer::timeout, this, [&] {
    if (range.load() > 0) {
      m_pProgress->setRange(0, range.load());
      m_pProgress->setValue(done.load());
    }
  });
  timer.start(100);
  m_bEvaluating = true;
  georef::EvaluateResult result;
  const georef::EvaluateStatus status = process::RunPumping([&] {
    return georef::Evaluate(m_collimation, options, &result,
                            [&](int position, int count, const std::string&) {
                              // The position is stored before the count, so a timer tick that sees
                              // a count above zero also finds a position already reported.
                              done = position;
                              range = count;
                            });
  });
  m_bEvaluating = false;
  timer.stop();
  m_pProgress->setVisible(false);
  m_pStatus->clear();
  // The old states come back first and the lines below then correct them: Apply goes off until
  // this run proves good, and FillPointList ends in UpdateButtons, which sets Evaluate and Refine
  // from the current rows.
  for (QWidget* w : locked) w->setEnabled(enabled[w]);
  m_pApply->setEnabled(false);
  m_pEvaluate->setEnabled(true);
  FillPointList();
  ShowMarks();
  const std::string reportPath = orientation::BundleFolder(*m_pDoc) + m_pDoc->GetProjectName() + ".atout_t";
  m_pReport->setEnabled(std::filesystem::exists(reportPath));
  if (status != georef::EvaluateStatus::Done) {
    platform::GetPrompt().Message(georef::EvaluateStatusMessage(status), platform::Icon::Warning);
    return;
  }
  m_pApply->setEnabled(true);
  m_pStatus->setText(
      m_nMode == georef::CollimationMode::Gcp
          ? QString("Similarity through %1 points; adjustment with %2 control points and %3 tie points, "
                    "mean image residual %4 um")
                .arg(result.nFitted)
                .arg(result.nControlPoints)
                .arg(result.nTiePoints)
                .arg(result.dMeanResidual, 0, 'f', 2)
          : QString("Scale %1").arg(result.dScale, 0, 'f', 6));
}

void CABAPtCollDlg::ApplyToImages() {
  const georef::ApplyStatus status = georef::ApplyToImages(m_collimation);
  if (status != georef::ApplyStatus::Applied) {
    platform::GetPrompt().Message(georef::ApplyStatusMessage(status), platform::Icon::Warning);
    return;
  }
  // From here on Cancel no longer restores the saved files, since the project's images now hold
  // the result they belong to.
  m_bApplied = true;
  m_pDoc->UpdateGlyphScale();
  m_pDoc->UpdateStatusText();
  m_pOk->setEnabled(true);
  m_pReport->setEnabled(m_nMode == georef::CollimationMode::Gcp);
  m_pStatus->setText(QString("Applied to the images; Mean GSD %1").arg(m_pDoc->m_dMeanGSD, 0, 'f', 5));
}

// A row is added when its id reads as an integer and AddPoint accepts it. Others are skipped
// without notice as long as at least one gets in; the message appears only when none does.
void CABAPtCollDlg::AddPoints() {
  CABAPointsImportDlg dlg(m_pDoc, this);
  if (dlg.exec() != QDialog::Accepted) return;
  int added = 0;
  for (const georef::SFIO_ControlPoint& p : dlg.GetImported()) {
    const std::optional<int> id = support::StringToInt(p.strId);
    if (id && m_collimation.AddPoint(*id, p.pt)) ++added;
  }
  if (added == 0) {
    platform::GetPrompt().Message("All selected points are invalid or already added",
                                  platform::Icon::Information);
    return;
  }
  FillPointList();
}

void CABAPtCollDlg::OpenReport() {
  const QString report =
      QString::fromStdString(orientation::BundleFolder(*m_pDoc) + m_pDoc->GetProjectName() + ".atout_t");
  if (QFileInfo::exists(report)) QDesktopServices::openUrl(QUrl::fromLocalFile(report));
}

// The chosen colour is replaced by the nearest palette entry: orange (255,140,0) is 19600 from red
// and 13225 from yellow, so index 2, yellow, is used and saved. A cancelled colour dialog returns
// an invalid colour and changes nothing.
void CABAPtCollDlg::ChoosePointsColour() {
  const QColor chosen = QColorDialog::getColor(m_pointsColour, this, "Points Color");
  if (!chosen.isValid()) return;
  const int index = NearestPaletteIndex(chosen);
  m_pointsColour = kPalette[index];
  support::WriteUserProfileString(support::keys::kPointsColor.section, support::keys::kPointsColor.key,
                                  std::to_string(index));
  ShowMarks();
}

// For a collimated point this switches to its image, and does nothing when that image is already
// shown, so the current view is kept. Other points go to the best image found below; if no
// oriented image sees the point, the view stays.
void CABAPtCollDlg::GoToPoint(int id) {
  const auto coll = m_collimation.m_mapCollimations.find(id);
  if (coll == m_collimation.m_mapCollimations.end()) return;
  if (coll->second.nImage >= 0) {
    if (coll->second.nImage != m_nImage) SelectImage(coll->second.nImage);
    return;
  }
  // Not collimated: the image that sees the ground point nearest its centre, in the scaled frame.
  const geometry::Point3 local(coll->second.ptGround - m_pDoc->m_ptOrigin);
  int best = -1;
  double bestDistance = 0.0;
  geometry::Point2 bestPixel;
  for (std::size_t i = 0; i < m_pDoc->m_arrImages.size(); ++i) {
    const CPixoltImage& img = m_pDoc->m_arrImages[i];
    // The scaled orientation is preferred where the image has one, otherwise the plain one is
    // used.
    const COrientation* o = img.m_pOrientationT ? img.m_pOrientationT.get() : img.m_pOrientation.get();
    geometry::Point2 fid;
    if (!img.m_bOriented || !o || !o->Pt3dToFid(local, fid)) continue;
    // The length of the fiducial vector ranks the images: (3,4) scores 5 and loses to (1,2) with
    // about 2.24. On a tie the earlier image stays.
    if (best < 0 || fid.norm() < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = fid.norm();
      bestPixel = o->FidToPix(fid);
    }
  }
  if (best < 0) return;
  SelectImage(best);
  // Has to follow SelectImage, which fits the whole photograph and would undo the zoom. The window
  // is 500 pixels wide and centred: pixel (2000,1500) gives a rectangle starting at (1750,1250).
  m_pCanvas->ShowPixelRect(QRectF(bestPixel.x() - 250, bestPixel.y() - 250, 500, 500));
}

// A failed write is reported, but the dialog still closes as accepted.
void CABAPtCollDlg::OnOk() {
  if (!m_collimation.WritePointFiles())
    platform::GetPrompt().Message(georef::EvaluateStatusMessage(georef::EvaluateStatus::WriteFailed),
                                  platform::Icon::Warning);
  accept();
}

// Puts the point files and the adjustment report back to the contents read by Initialise. An entry
// without bytes is removed from disk; the error_code keeps a failing removal from throwing.
void CABAPtCollDlg::RestoreFilesOnCancel() {
  if (m_bApplied) return;
  for (const auto& [path, bytes] : m_mapSavedFiles) {
    std::error_code ec;
    if (!bytes) {
      std::filesystem::remove(path, ec);
    } else {
      std::string now;
      // The file is rewritten only if it is gone or its bytes differ, so untouched files are left
      // alone.
      if (!georef::ReadWholeFile(path, now) || now != *bytes) support::WriteTextFileAtomically(path, *bytes);
    }
  }
}

// Cancel, Escape and the window's close button all end up here. Files are restored only after the
// user confirms and before the dialog closes.
void CABAPtCollDlg::reject() {
  if (m_bEvaluating) return;  // Escape or the window's close button while the worker runs
  if (!platform::GetPrompt().Ask("Are you sure to exit without saving modifies?", platform::Icon::Question))
    return;
  RestoreFilesOnCancel();
  QDialog::reject();
}

}  // namespace pixolt
