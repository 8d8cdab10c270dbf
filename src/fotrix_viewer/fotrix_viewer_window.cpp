/*
 * Shows one model at a time in a main window and steps through the other containers of its folder.
 * Show does the loading and swaps in model, picker, path and picture; Open adds the folder listing
 * around it, and Step calls it for the candidates of that listing. Clicks travel from the image
 * view through PickPixel to the picker, and the answer ends in the coordinate label. UpdateTitle
 * derives the title, the position text and the button states from m_model, m_current and
 * m_siblings, so it has to run after a change to them.
 */
#include "fotrix_viewer/fotrix_viewer_window.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fotrix_viewer/fotrix_image_view.h"

namespace pixolt {

namespace {
// Display time of status bar notes in milliseconds, here 8 s.
constexpr int kNoteMs = 8000;
}

// The widgets are children of the window and are deleted by Qt, so the raw member pointers own
// nothing. UpdateTitle comes last because it uses the two step actions and the image label, which
// must exist by then.
CFotrixViewerWindow::CFotrixViewerWindow(QWidget* parent) : QMainWindow(parent) {
  m_pView = new CFotrixImageView(this);
  setCentralWidget(m_pView);
  connect(m_pView, &CFotrixImageView::pixelPicked, this, [this](QPointF pixel) { PickPixel(pixel); });

  QToolBar* bar = addToolBar("Navigation");
  bar->setObjectName("navigation");
  bar->setMovable(false);
  QAction* open = bar->addAction("Open...");
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, [this] { OpenWithDialog(); });
  m_pPrevious = bar->addAction("Previous");
  m_pPrevious->setShortcut(QKeySequence(Qt::Key_PageUp));
  connect(m_pPrevious, &QAction::triggered, this, [this] { Step(-1); });
  m_pNext = bar->addAction("Next");
  m_pNext->setShortcut(QKeySequence(Qt::Key_PageDown));
  connect(m_pNext, &QAction::triggered, this, [this] { Step(+1); });
  QAction* points = bar->addAction("3D points");
  points->setCheckable(true);
  // Checked before the signal is connected, so the view gets no call here. The state has to agree
  // with the view's own starting value, m_bPointsShown = true.
  points->setChecked(true);
  connect(points, &QAction::toggled, m_pView, &CFotrixImageView::SetPointsShown);

  m_pCoordinates = new QLabel("Click the photograph to read the 3D coordinates of a pixel", this);
  m_pCoordinates->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Added as a permanent widget because a temporary showMessage note would hide a normal one; the
  // stretch of 1 gives it the spare width.
  statusBar()->addPermanentWidget(m_pCoordinates, 1);
  m_pImageLabel = new QLabel(this);
  statusBar()->addPermanentWidget(m_pImageLabel);
  resize(1100, 800);
  UpdateTitle();
}

CFotrixViewerWindow::~CFotrixViewerWindow() = default;

// Works on local objects until the file is read, the photograph decoded and its size checked. The
// error returns all lie before the first member is assigned, which is how a failed load leaves the
// old picture in place.
std::optional<QString> CFotrixViewerWindow::Show(const QString& path) {
  auto model = std::make_unique<fotrix::FotrixModel>();
  const fotrix::FotrixReadStatus status = fotrix::ReadFotrixModel(path.toStdString(), *model);
  if (status != fotrix::FotrixReadStatus::Ok)
    return QString::fromStdString(fotrix::FotrixReadMessage(status, path.toStdString()));
  const cv::Mat bgr = cv::imdecode(model->photo, cv::IMREAD_COLOR);
  // The projected points are drawn in photograph pixels, so a picture whose size differs from the
  // orientation's is treated as a corrupt file.
  if (bgr.empty() || bgr.cols != model->orientation.GetWidth() || bgr.rows != model->orientation.GetHeight())
    return QString::fromStdString(
        fotrix::FotrixReadMessage(fotrix::FotrixReadStatus::Corrupt, path.toStdString()));
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  // OpenCV may pad its rows, so the real row length rgb.step is passed along. The copy is needed
  // because rgb frees its buffer when this function returns.
  const QImage photo =
      QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();  // owns its pixels

  auto picker = std::make_unique<fotrix::CFotrixPicker>(*model);
  std::vector<QPointF> pixels;
  pixels.reserve(picker->Projected().size());
  for (const fotrix::ProjectedPoint& p : picker->Projected()) pixels.emplace_back(p.pixel.x(), p.pixel.y());
  // The picker is replaced before the model, so the old picker is gone before the model it was
  // built from is deleted. Moving the unique_ptr does not move the model itself, so its address
  // stays the one the new picker was given.
  m_picker = std::move(picker);
  m_model = std::move(model);
  m_current = path;
  m_pView->SetPicture(photo, std::move(pixels));
  // Coordinates still on display would belong to the previous photograph.
  m_pCoordinates->setText("Click the photograph to read the 3D coordinates of a pixel");
  UpdateTitle();
  return std::nullopt;
}

std::optional<QString> CFotrixViewerWindow::Open(const QString& path) {
  // Listing the folder only after a successful Show keeps the old m_siblings when the file cannot
  // be opened.
  if (auto error = Show(path)) return error;
  const QFileInfo info(path);
  m_siblings = fotrix::ListFotrixFiles(info.absolutePath().toStdString());
  // Show has already updated the title, but against the previous folder's list; the position and
  // the buttons need the new one.
  UpdateTitle();
  return std::nullopt;
}

// Tries at most n - 1 neighbours and stops at the first that Show accepts. If none is accepted,
// the window stays as it was and the note lists the reasons.
void CFotrixViewerWindow::Step(int direction) {
  if (!m_model || m_siblings.empty()) return;
  const std::string current = QFileInfo(m_current).absoluteFilePath().toStdString();
  auto it = std::find(m_siblings.begin(), m_siblings.end(), current);
  int index = it == m_siblings.end() ? 0 : int(it - m_siblings.begin());
  const int n = int(m_siblings.size());
  QStringList skipped;
  for (int tried = 1; tried < n; ++tried) {
    // The remainder of a negative number is negative in C++, hence the added n. With n = 3,
    // stepping back from index 0 gives -1 % 3 = -1, then -1 + 3 = 2, the last entry.
    index = ((index + direction) % n + n) % n;
    const QString candidate = QString::fromStdString(m_siblings[std::size_t(index)]);
    // The candidate is read here first so that its project can be compared before Show replaces
    // anything in the window; an accepted file is therefore read twice.
    fotrix::FotrixModel header;
    const fotrix::FotrixReadStatus status = fotrix::ReadFotrixModel(candidate.toStdString(), header);
    std::optional<QString> error;
    if (status != fotrix::FotrixReadStatus::Ok)
      error = QString::fromStdString(fotrix::FotrixReadMessage(status, candidate.toStdString()));
    else if (header.projectName != m_model->projectName)
      error = QString("\"%1\" belongs to another project.").arg(QFileInfo(candidate).fileName());
    else
      error = Show(candidate);
    if (!error) break;
    skipped << *error;
  }
  if (!skipped.isEmpty()) statusBar()->showMessage("Skipped: " + skipped.join(" "), kNoteMs);
}

// Does nothing before a model is loaded. Otherwise the mark is set first, so it also appears at a
// pixel for which the picker finds no point.
std::optional<geometry::Point3> CFotrixViewerWindow::PickPixel(const QPointF& pixel) {
  if (!m_picker) return std::nullopt;
  m_pView->SetMark(pixel);
  auto point = m_picker->PickBlock(geometry::Point2(pixel.x(), pixel.y()));
  // One decimal for the pixel and three for the coordinates: (12.34, 5) is shown as "Pixel (12.3,
  // 5.0)".
  const QString where = QString("Pixel (%1, %2)").arg(pixel.x(), 0, 'f', 1).arg(pixel.y(), 0, 'f', 1);
  if (!point) {
    m_pCoordinates->setText(where + ": no 3D point here");
    return std::nullopt;
  }
  m_pCoordinates->setText(QString("%1: X = %2  Y = %3  Z = %4")
                              .arg(where)
                              .arg(point->x(), 0, 'f', 3)
                              .arg(point->y(), 0, 'f', 3)
                              .arg(point->z(), 0, 'f', 3));
  return point;
}

QString CFotrixViewerWindow::CoordinateText() const {
  return m_pCoordinates->text();
}

// Without a model only the plain title and a placeholder are set.
void CFotrixViewerWindow::UpdateTitle() {
  const bool many = m_siblings.size() > 1;
  m_pPrevious->setEnabled(many);
  m_pNext->setEnabled(many);
  if (!m_model) {
    setWindowTitle("Pixolt Fotrix viewer");
    m_pImageLabel->setText("No model open");
    return;
  }
  const std::string current = QFileInfo(m_current).absoluteFilePath().toStdString();
  const auto it = std::find(m_siblings.begin(), m_siblings.end(), current);
  // Counted from 1, so the third of five files reads "3/5". It stays empty when the current path
  // is not in the list, as can happen while Open is still between Show and the new listing.
  const QString position =
      it == m_siblings.end()
          ? QString()
          : QString("%1/%2  ").arg(int(it - m_siblings.begin()) + 1).arg(m_siblings.size());
  m_pImageLabel->setText(QString("%1%2 (%3) - %4 points")
                             .arg(position)
                             .arg(QString::fromStdString(m_model->imageTitle))
                             .arg(QString::fromStdString(m_model->projectName))
                             .arg(m_model->points.size()));
  setWindowTitle(QString::fromStdString(m_model->imageTitle) + " - Pixolt Fotrix viewer");
}

void CFotrixViewerWindow::OpenWithDialog() {
  const QString path = QFileDialog::getOpenFileName(
      this, "Open Fotrix model", m_current.isEmpty() ? QString() : QFileInfo(m_current).absolutePath(),
      "Fotrix models (*.fRix *.frix *.FRIX)");
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  if (auto error = Open(path)) statusBar()->showMessage(*error, kNoteMs);
}

}  // namespace pixolt
