/*
 * Shows a photograph scaled to fit the widget, with points and a cross laid over it, and reports
 * left clicks as photograph pixels. The setters store state and request a repaint, which
 * paintEvent then carries out. Painting and clicks share Scale and Corner, so a click maps back to
 * the pixel drawn under it.
 */
#include "fotrix_viewer/fotrix_image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace pixolt {

// WA_OpaquePaintEvent tells Qt not to clear the background, so paintEvent has to fill the whole
// widget itself, even without a photograph.
CFotrixImageView::CFotrixImageView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(320, 240);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
}

void CFotrixImageView::SetPicture(const QImage& photo, std::vector<QPointF> pointPixels) {
  m_photo = photo;
  m_points = std::move(pointPixels);
  m_mark.reset();
  update();
}

void CFotrixImageView::SetPointsShown(bool shown) {
  m_bPointsShown = shown;
  update();
}

void CFotrixImageView::SetMark(const std::optional<QPointF>& pixel) {
  m_mark = pixel;
  update();
}

// The smaller ratio keeps the whole photograph visible: 64 x 48 in a 640 x 600 widget gives
// min(10, 12.5) = 10, and Corner then leaves 60 above and below.
double CFotrixImageView::Scale() const {
  if (m_photo.isNull()) return 1.0;
  return std::min(double(width()) / m_photo.width(), double(height()) / m_photo.height());
}

QPointF CFotrixImageView::Corner() const {
  const double s = Scale();
  return {(width() - s * m_photo.width()) / 2.0, (height() - s * m_photo.height()) / 2.0};
}

std::optional<QPointF> CFotrixImageView::WidgetToPixel(const QPointF& position) const {
  if (m_photo.isNull()) return std::nullopt;
  const QPointF pixel = (position - Corner()) / Scale();
  if (pixel.x() < 0.0 || pixel.y() < 0.0 || pixel.x() >= m_photo.width() || pixel.y() >= m_photo.height())
    return std::nullopt;
  return pixel;
}

QPointF CFotrixImageView::PixelToWidget(const QPointF& pixel) const {
  return Corner() + pixel * Scale();
}

void CFotrixImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(60, 60, 60));
  if (m_photo.isNull()) return;
  const double s = Scale();
  const QPointF corner = Corner();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(corner, QSizeF(s * m_photo.width(), s * m_photo.height())), m_photo);
  // The stride is an integer division, so fewer than 120000 points are all drawn, while 150000
  // give stride 2 and 75000 dots.
  if (m_bPointsShown && !m_points.empty()) {
    // A thinned sample is enough to show where the model has points, and keeps painting quick.
    const std::size_t stride = std::max<std::size_t>(1, m_points.size() / 60000);
    painter.setPen(QPen(QColor(0, 230, 255, 170), std::max(1.5, s * 1.5)));
    for (std::size_t i = 0; i < m_points.size(); i += stride) painter.drawPoint(corner + m_points[i] * s);
  }
  if (m_mark) {
    const QPointF c = PixelToWidget(*m_mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 40, 40), 2.0));
    painter.drawLine(c - QPointF(10, 0), c + QPointF(10, 0));
    painter.drawLine(c - QPointF(0, 10), c + QPointF(0, 10));
    painter.drawEllipse(c, 6.0, 6.0);
  }
}

// A click on the margin around the photograph has no pixel and emits nothing.
void CFotrixImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const auto pixel = WidgetToPixel(event->localPos())) emit pixelPicked(*pixel);
}

}  // namespace pixolt
