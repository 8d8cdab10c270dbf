#pragma once
// An image window: the image scaled to fit with its aspect ratio kept, centred on the background
// colour, optionally with a frame and its two diagonals. A zoom window: the first left click
// fixes a corner, a dashed green rectangle follows the mouse, the second left click shows that
// part fitted; a right click cancels a pending corner or returns to the whole image. After a
// zoom, "Zoom %dx" fades out at (20, 20).

#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>

namespace pixolt {

class CPreviewWnd : public QWidget {
  Q_OBJECT
 public:
  // Timer 1000 fades the zoom text.
  static constexpr int kFadeTimerMs = 40;
  static constexpr int kFadeStart = 250;
  static constexpr int kFadeStep = 5;

  explicit CPreviewWnd(QWidget* parent = nullptr);

  // Shows the whole image.
  void SetImage(const QImage& image);
  const QImage& GetImage() const { return m_image; }
  void SetBackgroundColor(const QColor& colour);
  // The frame rectangle and its diagonals (thickness 9 by default).
  void SetFrame(bool shown, const QColor& colour = Qt::red, int thickness = 9);

  void SetZoomEnabled(bool enabled) { m_bZoomEnabled = enabled; }
  bool IsZoomEnabled() const { return m_bZoomEnabled; }
  // The part of the image shown, in image pixels.
  QRectF GetShownPart() const { return m_shown; }
  // Where the shown part lies in the window.
  QRectF GetTargetRect() const;
  // The image point under a window point.
  QPointF ToImage(const QPointF& widgetPoint) const;
  bool HasPendingCorner() const { return m_firstCorner.has_value(); }
  // "Zoom %dx" with its grey level; the level is 0 once the text has faded.
  QString GetZoomText() const;
  int GetZoomTextLevel() const { return m_nFadeLevel; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void ZoomTo(const QRectF& part);

  QImage m_image;
  QRectF m_shown;
  QColor m_background = QColor(0, 0, 0);
  bool m_bFrame = false;
  QColor m_frameColour = Qt::red;
  int m_nFrameThickness = 9;
  bool m_bZoomEnabled = true;
  std::optional<QPointF> m_firstCorner;  // image pixels
  QPointF m_mouse;                       // widget pixels
  int m_nZoom = 1;
  int m_nFadeLevel = 0;
  QBasicTimer m_fadeTimer;
};

}  // namespace pixolt
