/*
 * Paints a chosen part of an image, centred and fitted to the widget, and lets the mouse change
 * that part. The part is kept in image pixels, and painting and mouse mapping both go through
 * GetTargetRect, so they agree when the widget is resized. Left clicks and the wheel lead to
 * ZoomTo, which clips the part, works out the zoom number and starts the fading text; a timer then
 * lowers its grey level to 0.
 */
#include "ui/image_preview_wnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "view3d/view_input.h"

namespace pixolt {

CPreviewWnd::CPreviewWnd(QWidget* parent) : QWidget(parent) {
  setObjectName("PreviewWnd1005");
  // The rubber band follows the mouse between two clicks, with no button held, and Qt sends such
  // moves only with tracking on.
  setMouseTracking(true);
  setMinimumSize(64, 48);
}

void CPreviewWnd::SetImage(const QImage& image) {
  m_image = image;
  m_shown = QRectF(0, 0, image.width(), image.height());
  m_firstCorner.reset();
  update();
}

void CPreviewWnd::SetBackgroundColor(const QColor& colour) {
  m_background = colour;
  update();
}

void CPreviewWnd::SetFrame(bool shown, const QColor& colour, int thickness) {
  m_bFrame = shown;
  m_frameColour = colour;
  m_nFrameThickness = thickness;
  update();
}

// The smaller of the two ratios makes the part fit both ways: a 300 by 100 part in a 600 by 400
// widget gets scale 2 and lies at (0, 100), 600 by 200. An empty part or widget gives an empty
// rectangle, which ToImage tests before it divides.
QRectF CPreviewWnd::GetTargetRect() const {
  if (m_shown.isEmpty() || width() <= 0 || height() <= 0) return {};
  const double scale = std::min(width() / m_shown.width(), height() / m_shown.height());
  const double w = m_shown.width() * scale;
  const double h = m_shown.height() * scale;
  return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

QString CPreviewWnd::GetZoomText() const {
  return QString::asprintf("Zoom %dx", m_nZoom);
}

QPointF CPreviewWnd::ToImage(const QPointF& p) const {
  const QRectF target = GetTargetRect();
  if (target.isEmpty()) return {};
  const double scale = m_shown.width() / target.width();
  return QPointF(m_shown.left() + (p.x() - target.left()) * scale,
                 m_shown.top() + (p.y() - target.top()) * scale);
}

// The corners may come in either order. A part under 2 pixels on a side after clipping is dropped
// and the view stays, as when both clicks fall on one spot.
void CPreviewWnd::ZoomTo(const QRectF& part) {
  const QRectF clipped = part.normalized() & QRectF(0, 0, m_image.width(), m_image.height());
  if (clipped.width() < 2 || clipped.height() < 2) return;
  m_shown = clipped;
  // How much larger than the whole image shows it.
  const double whole = std::min(width() / double(m_image.width()), height() / double(m_image.height()));
  const double now = std::min(width() / m_shown.width(), height() / m_shown.height());
  // For a 1200 by 800 image in a 600 by 400 widget the whole fits at 0.5; a 300 by 200 part fits
  // at 2, so the text says 4x.
  m_nZoom = std::max(1, static_cast<int>(std::lround(now / whole)));
  // From 250 in steps of 5 every 40 ms, the text lasts 50 ticks, about two seconds.
  m_nFadeLevel = kFadeStart;
  m_fadeTimer.start(kFadeTimerMs, this);
  update();
}

void CPreviewWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_background);
  const QRectF target = GetTargetRect();
  if (!m_image.isNull() && !target.isEmpty()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, m_image, m_shown);
    if (m_bFrame) {
      painter.setPen(QPen(m_frameColour, m_nFrameThickness));
      painter.drawRect(target);
      painter.drawLine(target.topLeft(), target.bottomRight());
      painter.drawLine(target.topRight(), target.bottomLeft());
    }
  }
  if (m_firstCorner) {
    // The rubber band of the zoom window, inverted over the picture.
    const QRectF target2 = GetTargetRect();
    // The corner is stored in image pixels and mapped back here, the inverse of ToImage, so it
    // stays on its picture point when the widget is resized.
    const double scale = target2.width() / m_shown.width();
    const QPointF corner(target2.left() + (m_firstCorner->x() - m_shown.left()) * scale,
                         target2.top() + (m_firstCorner->y() - m_shown.top()) * scale);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(QColor(0, 255, 0), 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(corner, m_mouse).normalized());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (m_nFadeLevel > 0) {
    painter.setPen(QColor(m_nFadeLevel, m_nFadeLevel, m_nFadeLevel));
    painter.drawText(QPoint(20, 20 + painter.fontMetrics().ascent()), GetZoomText());
  }
}

void CPreviewWnd::mousePressEvent(QMouseEvent* event) {
  if (m_image.isNull()) return;
  if (event->button() == Qt::LeftButton && m_bZoomEnabled) {
    const QPointF point = ToImage(event->localPos());
    if (!m_firstCorner) {
      m_firstCorner = point;
      m_mouse = event->localPos();
    } else {
      const QRectF part(*m_firstCorner, point);
      // Cleared before ZoomTo, so a part too small to show still ends the selection.
      m_firstCorner.reset();
      ZoomTo(part);
    }
    update();
  } else if (event->button() == Qt::RightButton) {
    if (m_firstCorner) {
      m_firstCorner.reset();
    } else {
      m_shown = QRectF(0, 0, m_image.width(), m_image.height());
      m_nZoom = 1;
    }
    update();
  }
}

void CPreviewWnd::mouseMoveEvent(QMouseEvent* event) {
  m_mouse = event->localPos();
  if (m_firstCorner) update();
}

void CPreviewWnd::wheelEvent(QWheelEvent* event) {
  event->setAccepted(m_bZoomEnabled);
  if (!m_bZoomEnabled || m_image.isNull() || m_shown.isEmpty()) return;
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0.0) return;
  // Zooms about the image point under the cursor, which keeps its place in the window.
  const double factor = std::pow(view3d::kWheelZoomPerNotch, notches);
  const QPointF anchor = ToImage(event->position());
  const QSizeF size = m_shown.size() / factor;
  const QRectF whole(0, 0, m_image.width(), m_image.height());
  if (size.width() >= whole.width() && size.height() >= whole.height()) {
    m_shown = whole;
    m_nZoom = 1;
    update();
    return;
  }
  // With factor 2, anchor 100 and left edge 60 the new left is 100 - 40 / 2 = 80: the anchor keeps
  // its share of the width.
  QRectF part(anchor.x() - (anchor.x() - m_shown.left()) / factor,
              anchor.y() - (anchor.y() - m_shown.top()) / factor, size.width(), size.height());
  // Slid back inside the picture rather than cut off at its edge.
  part.moveLeft(std::clamp(part.left(), 0.0, std::max(0.0, whole.width() - part.width())));
  // The upper bound is held at 0 or more because a part of another shape can be taller than the
  // image; ZoomTo then clips it.
  part.moveTop(std::clamp(part.top(), 0.0, std::max(0.0, whole.height() - part.height())));
  ZoomTo(part);
}

void CPreviewWnd::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_fadeTimer.timerId()) return QWidget::timerEvent(event);
  m_nFadeLevel = std::max(0, m_nFadeLevel - kFadeStep);
  if (m_nFadeLevel == 0) m_fadeTimer.stop();
  update(QRect(0, 0, width(), 60));
}

}  // namespace pixolt
