/*
 * Lets the user mark one point by hand in a series of photographs, shown one at a time.
 * Photographs, predicted and measured positions are parallel arrays sharing one index, and exec
 * refuses to start unless they agree in length and every photograph opens. ShowPhotograph loads a
 * picture and sets the mark from those arrays; Shift clicks and keypad steps write back through
 * Place. Removing a photograph just records its index, which Step then skips, so the arrays keep
 * their length and order.
 */
#include "ui/mono_collimation_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/maker_info.h"
#include "geometry/gdal_roi.h"
#include "platform/prompt.h"
#include "support/path_utils.h"
#include "ui/image_canvas.h"

namespace pixolt {

namespace {
const QColor kMeasuredColour(0, 255, 0);     // measured here
const QColor kPredictedColour(255, 255, 0);  // only predicted, or cleared
// One id serves each photograph, so setting, recolouring and reading the mark address the same
// one.
constexpr int kMarkId = 0;
}  // namespace

// Stores its input unchecked; exec does the checking through IsValid and loads the first
// photograph, so the caption here is a placeholder.
CMonoCollimationDlg::CMonoCollimationDlg(std::vector<std::string> photographs,
                                         std::vector<geometry::Point2> predicted,
                                         std::vector<geometry::Point2> measured, QWidget* parent)
    : QDialog(parent),
      m_arrPhotographs(std::move(photographs)),
      m_arrPredicted(std::move(predicted)),
      m_arrMeasured(std::move(measured)) {
  setWindowTitle(QString("Monoscopic Collimation - %1 %2").arg(app::kMakerName, app::kMakerWeb));
  m_pCanvas = new CImageCanvas(this);
  m_pCanvas->setMinimumSize(640, 480);
  m_pCaption = new QLabel("Image XX/XX", this);
  m_pPrevious = new QToolButton(this);
  m_pPrevious->setArrowType(Qt::LeftArrow);
  m_pPrevious->setToolTip("Previous image (Page Up)");
  m_pNext = new QToolButton(this);
  m_pNext->setArrowType(Qt::RightArrow);
  m_pNext->setToolTip("Next image (Page Down)");
  m_pRemove = new QPushButton("Remove Image", this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* bar = new QHBoxLayout;
  bar->addWidget(m_pPrevious);
  bar->addWidget(m_pNext);
  bar->addWidget(m_pCaption, 1);
  bar->addWidget(m_pRemove);
  bar->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pCanvas, 1);
  auto* hint = new QLabel(
      "SHIFT + Click or keypad 1-9 to move the point, CTRL + Click to clear it; "
      "Page Up / Page Down to change image; keypad + / - or the wheel to zoom, right drag to pan",
      this);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  layout->addLayout(bar);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_pPrevious, &QToolButton::clicked, this, [this] { ShowPreviousPhotograph(); });
  connect(m_pNext, &QToolButton::clicked, this, [this] { ShowNextPhotograph(); });
  connect(m_pRemove, &QPushButton::clicked, this, [this] { RemoveCurrentImage(); });
  connect(m_pCanvas, &CImageCanvas::mouseDown, this, &CMonoCollimationDlg::OnMouseDown);
  connect(m_pCanvas, &CImageCanvas::keyDown, this, &CMonoCollimationDlg::OnKey);
  resize(1000, 760);
}

CMonoCollimationDlg::~CMonoCollimationDlg() = default;

// Equal lengths are what allows the other methods to index all three arrays with m_nCurrent. Each
// file is opened in turn until one fails, so the cost grows with the number of photographs.
bool CMonoCollimationDlg::IsValid() const {
  if (m_arrPhotographs.empty() || m_arrPredicted.size() != m_arrPhotographs.size() ||
      m_arrMeasured.size() != m_arrPhotographs.size())
    return false;
  return std::all_of(m_arrPhotographs.begin(), m_arrPhotographs.end(), [](const std::string& path) {
    return geometry::OpenGdalReadOnlyShared(path) != nullptr;
  });
}

int CMonoCollimationDlg::exec() {
  // Bad input gives the same result as Cancel, without the window appearing.
  if (!IsValid()) return QDialog::Rejected;
  // Shown first so that the canvas has its laid-out size when ShowPhotograph fits the picture into
  // it.
  show();
  ShowPhotograph(0);
  return QDialog::exec();
}

// Returns 1 when the photograph is shown or already was, 0 for an index out of range or a file
// that does not load. m_nCurrent changes after a successful load, so a failure leaves the old
// index in place.
int CMonoCollimationDlg::ShowPhotograph(int index) {
  if (index < 0 || index >= GetCount()) return 0;
  if (index == m_nCurrent) return 1;
  // The zoom stays as the user left it; the first photograph is shown whole.
  const double zoom = m_pCanvas->GetZoom();
  if (!m_pCanvas->SetImage(m_arrPhotographs[static_cast<std::size_t>(index)])) return 0;
  m_nCurrent = index;
  const QSize size = m_pCanvas->GetImageSize();
  geometry::Point2 p = m_arrMeasured[static_cast<std::size_t>(index)];
  QColor colour = kMeasuredColour;
  if (IsMissing(p)) {
    p = m_arrPredicted[static_cast<std::size_t>(index)];
    colour = kPredictedColour;
  }
  // With neither position known the mark starts in the middle, at (320, 240) for a 640 x 480
  // image. The arrays stay untouched, so this does not count as a measurement.
  if (IsMissing(p)) p = geometry::Point2(size.width() / 2.0, size.height() / 2.0);
  m_pCanvas->SetMark(kMarkId, QPointF(p.x(), p.y()), "", colour);
  if (m_bFirstShown) {
    m_pCanvas->SetZoom(zoom);
  } else {
    m_pCanvas->FitImage();
    m_bFirstShown = true;
  }
  m_pCanvas->CenterOnPixel(QPointF(p.x(), p.y()));
  const QString title =
      QString::fromStdString(support::FileTitle(m_arrPhotographs[static_cast<std::size_t>(index)]));
  // The title is filled in last, so a percent sign with a digit in a file name is not taken for a
  // placeholder.
  m_pCaption->setText(QString("Image %1/%2 - %3").arg(index + 1).arg(GetCount()).arg(title));
  return 1;
}

void CMonoCollimationDlg::Step(int direction) {
  const int n = GetCount();
  if (n == 0) return;
  int candidate = m_nCurrent;
  for (int tried = 0; tried < n; ++tried) {
    // The second modulo brings a negative remainder back into range: with n = 5, stepping back
    // from 0 gives (-1 + 5) % 5 = 4. The n tries end at the current photograph, so it stays on
    // show if it is the one left; the message appears once every index has been removed.
    candidate = ((candidate + direction) % n + n) % n;
    if (std::find(m_arrRemoved.begin(), m_arrRemoved.end(), candidate) == m_arrRemoved.end()) {
      ShowPhotograph(candidate);
      return;
    }
  }
  platform::GetPrompt().Message("No more image to display", platform::Icon::Information);
}

void CMonoCollimationDlg::ShowNextPhotograph() {
  Step(+1);
}
void CMonoCollimationDlg::ShowPreviousPhotograph() {
  Step(-1);
}

void CMonoCollimationDlg::RemoveCurrentImage() {
  if (m_nCurrent < 0) return;
  m_arrRemoved.push_back(m_nCurrent);
  ShowNextPhotograph();
}

// The position is kept as the prediction even outside the image, so the mark is found there again
// on return. It counts as measured just inside: in an image 640 wide x = 639.9 does and x = 640
// does not.
void CMonoCollimationDlg::Place(const QPointF& pixel) {
  if (m_nCurrent < 0) return;
  const auto k = static_cast<std::size_t>(m_nCurrent);
  const QSize size = m_pCanvas->GetImageSize();
  m_arrPredicted[k] = geometry::Point2(pixel.x(), pixel.y());
  const bool inside =
      pixel.x() >= 0 && pixel.y() >= 0 && pixel.x() < size.width() && pixel.y() < size.height();
  m_arrMeasured[k] = inside ? m_arrPredicted[k] : geometry::Point2(kMissing, kMissing);
  m_pCanvas->SetMark(kMarkId, pixel, "", inside ? kMeasuredColour : kPredictedColour);
}

void CMonoCollimationDlg::OnMouseDown(const QPointF& pixel, Qt::MouseButton button,
                                      Qt::KeyboardModifiers modifiers) {
  if (button != Qt::LeftButton || m_nCurrent < 0) return;
  if (modifiers & Qt::ShiftModifier) {
    Place(pixel);
  } else if (modifiers & Qt::ControlModifier) {
    // The prediction is left alone. The mark stays where it is and turns yellow, and when the
    // photograph is shown again it is placed from the prediction.
    m_arrMeasured[static_cast<std::size_t>(m_nCurrent)] = geometry::Point2(kMissing, kMissing);
    m_pCanvas->SetMarkColour(kMarkId, kPredictedColour);
  }
}

void CMonoCollimationDlg::OnKey(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_PageUp) {
    ShowPreviousPhotograph();
    return;
  }
  if (key == Qt::Key_PageDown) {
    ShowNextPhotograph();
    return;
  }
  // Page keys are handled before this test and so work from either part of the keyboard; digits of
  // the top row stop here.
  if (!(modifiers & Qt::KeypadModifier) || m_nCurrent < 0) return;
  // Keypad digits move the mark one screen pixel in the direction they sit on the keypad.
  int dx = 0, dy = 0;
  // Screen y grows downwards, so 7 gives (-1, -1), up and to the left. Key 5 has no direction and
  // falls to the default.
  switch (key) {
    case Qt::Key_1:
      dx = -1;
      dy = 1;
      break;
    case Qt::Key_2:
      dy = 1;
      break;
    case Qt::Key_3:
      dx = 1;
      dy = 1;
      break;
    case Qt::Key_4:
      dx = -1;
      break;
    case Qt::Key_6:
      dx = 1;
      break;
    case Qt::Key_7:
      dx = -1;
      dy = -1;
      break;
    case Qt::Key_8:
      dy = -1;
      break;
    case Qt::Key_9:
      dx = 1;
      dy = -1;
      break;
    default:
      return;
  }
  const auto mark = m_pCanvas->GetMarkPixel(kMarkId);
  // The step is one pixel on screen, so the closer the zoom, the finer the move in the image.
  if (mark) Place(m_pCanvas->ScreenStep(*mark, dx, dy));
}

}  // namespace pixolt
