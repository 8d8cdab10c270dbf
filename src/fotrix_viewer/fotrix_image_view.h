#pragma once
// The photograph of a Fotrix model fitted into the widget, with the pixels where its 3D points
// lie and the last picked pixel. A left click picks the pixel under the mouse.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

namespace pixolt {

class CFotrixImageView : public QWidget {
  Q_OBJECT

 public:
  explicit CFotrixImageView(QWidget* parent = nullptr);

  // The photograph and the pixels of its points (x right, y down, full resolution).
  void SetPicture(const QImage& photo, std::vector<QPointF> pointPixels);
  void SetPointsShown(bool shown);
  bool PointsShown() const { return m_bPointsShown; }
  void SetMark(const std::optional<QPointF>& pixel);

  // Photograph pixel under a widget position (continuous, the pixel's centre at +0.5), or
  // nullopt outside the photograph.
  std::optional<QPointF> WidgetToPixel(const QPointF& position) const;
  QPointF PixelToWidget(const QPointF& pixel) const;

 signals:
  void pixelPicked(QPointF pixel);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // Scale and top-left corner of the fitted photograph.
  double Scale() const;
  QPointF Corner() const;

  QImage m_photo;
  std::vector<QPointF> m_points;
  bool m_bPointsShown = true;
  std::optional<QPointF> m_mark;
};

}  // namespace pixolt
