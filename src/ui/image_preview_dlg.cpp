/*
 * Shows one project image in a floating tool window with its caption, and reads it again when the
 * path changes or the window settles at a new size. ShowImage filters out a repeated path and Load
 * does the reading, at the width of the picture area. The arrows don't choose an image themselves:
 * they hand the step and the current path to the images pane, which calls ShowImage with the
 * neighbour. The first window built stays registered as the shared instance until it is destroyed.
 */
#include "ui/image_preview_dlg.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "project/images_pane_rules.h"
#include "support/path_utils.h"
#include "support/text_case.h"
#include "ui/image_preview_wnd.h"
#include "ui/images_view.h"

namespace pixolt {

namespace {
CFloatingImagePreviewDlg* g_pInstance = nullptr;

// The QImage constructor only wraps the matrix memory, so copy() gives the result pixels of its
// own; without it the picture would dangle once the matrix in Load is released. The row step is
// passed because rows may be padded.
QImage ToQImage(const cv::Mat& bgr) {
  return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<int>(bgr.step[0]), QImage::Format_BGR888).copy();
}
}  // namespace

CFloatingImagePreviewDlg::CFloatingImagePreviewDlg(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("ImagePreview326");
  setWindowTitle(tr("Image Preview"));
  setModal(false);
  resize(520, 470);

  m_pPicture = new CPreviewWnd(this);
  m_pCaption = new QPlainTextEdit(this);
  m_pCaption->setObjectName("Caption1187");
  m_pCaption->setReadOnly(true);
  m_pCaption->setFixedHeight(m_pCaption->fontMetrics().lineSpacing() * 3 + 14);
  m_pCaption->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  auto* upDown = new QWidget(this);
  upDown->setObjectName("UpDown1184");
  auto* arrows = new QVBoxLayout(upDown);
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  m_pUp = new QToolButton(upDown);
  m_pUp->setArrowType(Qt::UpArrow);
  m_pUp->setToolTip(tr("Previous image"));
  m_pDown = new QToolButton(upDown);
  m_pDown->setArrowType(Qt::DownArrow);
  m_pDown->setToolTip(tr("Next image"));
  arrows->addWidget(m_pUp);
  arrows->addWidget(m_pDown);
  connect(m_pUp, &QToolButton::clicked, this, [this] { StepImage(+1); });
  connect(m_pDown, &QToolButton::clicked, this, [this] { StepImage(-1); });

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_pCaption, 1);
  bottom->addWidget(upDown);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(m_pPicture, 1);
  layout->addLayout(bottom);

  // A drag of the window's edge reloads the picture once, at its final size.
  m_pReloadTimer = new QTimer(this);
  m_pReloadTimer->setSingleShot(true);
  m_pReloadTimer->setInterval(60);
  connect(m_pReloadTimer, &QTimer::timeout, this, [this] {
    if (!m_strPath.empty()) Load();
  });

  if (!g_pInstance) g_pInstance = this;
}

CFloatingImagePreviewDlg::~CFloatingImagePreviewDlg() {
  if (g_pInstance == this) g_pInstance = nullptr;
}

CFloatingImagePreviewDlg* CFloatingImagePreviewDlg::Instance() {
  return g_pInstance;
}

void CFloatingImagePreviewDlg::ShowImage(const std::string& path) {
  if (support::EqualsNoCase(path, m_strPath)) return;
  m_strPath = path;
  Load();
}

void CFloatingImagePreviewDlg::Load() {
  setWindowTitle(QFileInfo(QString::fromStdString(m_strPath)).fileName());
  const int areaWidth = m_pPicture->width();
  const cv::Mat picture = project::ReadPreviewPicture(m_strPath, areaWidth);
  if (picture.empty()) {
    // An unreadable image shows black.
    QImage black(std::max(areaWidth, 640), std::max(areaWidth, 640) * 3 / 4, QImage::Format_RGB888);
    // The picture is at least 640 wide, so an area of width 0 still gives 640 by 480, and one of
    // 800 gives 800 by 600.
    black.fill(Qt::black);
    m_pPicture->SetImage(black);
  } else {
    m_pPicture->SetImage(ToQImage(picture));
  }
  m_pCaption->setPlainText(QString::fromStdString(project::PreviewCaption(m_strPath)));
}

void CFloatingImagePreviewDlg::StepImage(int step) {
  if (m_pImagesView) m_pImagesView->StepFromPreview(step, m_strPath);
}

void CFloatingImagePreviewDlg::PlaceAtTopRightOf(const QWidget* frame) {
  const QRect g = frame->frameGeometry();
  // QRect::right() is left + width - 1: for a frame 1920 wide at x = 0 and a window 520 wide, x =
  // 1919 - 25 - 520 = 1374.
  move(g.right() - 25 - frameGeometry().width(), g.top() + 85);
}

void CFloatingImagePreviewDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // start() begins the 60 ms again on each resize event, so a drag reads the file only after the
  // last one.
  m_pReloadTimer->start();
}

void CFloatingImagePreviewDlg::closeEvent(QCloseEvent* event) {
  // Only hidden: the window belongs to the main frame.
  event->ignore();
  hide();
}

}  // namespace pixolt
