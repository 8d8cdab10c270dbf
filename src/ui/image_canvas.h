#pragma once
// The image canvas of the collimation dialogs: one photograph at pixel scale, read through GDAL
// only where it is visible and at the scale of the screen (GDAL takes its overviews when the
// view is reduced), labelled point marks above it that keep their size on the screen, zoom with
// the wheel (about the mouse) and the keypad + / -, pan by dragging with the middle or right
// button. Scene coordinates are drawing coordinates: x right, y up, the image from (0, 0) to
// (W, H), so a pixel (u, v) lies at (u, H - v). The signals give image pixels (x right, y down).

#include <QColor>
#include <QGraphicsView>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <map>
#include <optional>
#include <string>

#include "geometry/gdal_roi.h"

class QGraphicsItemGroup;
class QGraphicsSimpleTextItem;

namespace pixolt {

class CImageCanvas : public QGraphicsView {
  Q_OBJECT
 public:
  explicit CImageCanvas(QWidget* parent = nullptr);
  ~CImageCanvas() override;

  // Opens the image read-only; false (and the canvas empty) when GDAL cannot open it.
  bool SetImage(const std::string& path);
  void ClearImage();
  bool HasImage() const { return m_pDataset != nullptr; }
  QSize GetImageSize() const { return m_imageSize; }
  const std::string& GetImagePath() const { return m_strPath; }

  QPointF DrawingOfPixel(const QPointF& pixel) const;
  QPointF PixelOfDrawing(const QPointF& drawing) const;

  // A mark at a pixel with its label, created or moved.
  void SetMark(int id, const QPointF& pixel, const QString& label, const QColor& colour);
  void SetMarkColour(int id, const QColor& colour);
  void RemoveMark(int id);
  void ClearMarks();
  std::optional<QPointF> GetMarkPixel(int id) const;
  std::optional<QColor> GetMarkColour(int id) const;
  int GetMarkCount() const { return static_cast<int>(m_mapMarks.size()); }

  // Screen pixels per image pixel.
  double GetZoom() const;
  void SetZoom(double zoom);
  void ZoomIn();
  void ZoomOut();
  // The whole image in the window.
  void FitImage();
  // Keeps the zoom and brings the pixel to the centre of the window.
  void CenterOnPixel(const QPointF& pixel);
  // Shows the window of image pixels (fitted).
  void ShowPixelRect(const QRectF& pixels);
  // The image pixel under the centre of the window.
  QPointF GetCentrePixel() const;
  // Moves the mouse point by a step in screen pixels; returns the new position in image pixels.
  QPointF ScreenStep(const QPointF& pixel, int dx, int dy) const;

  // The number of raster reads so far (the image is read only where and when it is seen).
  int GetReadCount() const { return m_nReads; }

 signals:
  void mouseDown(QPointF pixel, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void keyDown(int key, Qt::KeyboardModifiers modifiers);

 protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A fitted image stays fitted while the window takes its size (first show, layout).
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Mark {
    QGraphicsItemGroup* group = nullptr;
    QGraphicsSimpleTextItem* text = nullptr;
    QPointF pixel;
    QColor colour;
  };
  void ScaleBy(double factor);
  void PaintMark(Mark& mark);

  geometry::GdalDatasetPtr m_pDataset;
  std::string m_strPath;
  QSize m_imageSize;
  // The last read: its part of the image (pixels) and the picture of it.
  QRectF m_cachedPart;
  QImage m_cached;
  int m_nReads = 0;
  std::map<int, Mark> m_mapMarks;
  bool m_bPanning = false;
  bool m_bFitted = false;  // shown whole, not zoomed or panned since
  QPoint m_lastPan;
};

}  // namespace pixolt
