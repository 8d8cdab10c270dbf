/*
 * Draws a raster by reading just the visible window from the GDAL dataset, at no more than screen
 * resolution. Scene coordinates have y upwards from the image's lower edge, while callers and
 * signals use pixels with rows downwards; DrawingOfPixel and PixelOfDrawing convert between the
 * two. The view transform itself holds the zoom, and m_bFitted tells whether a resize fits the
 * picture again. Marks are scene items found by id and drawn over the background. Mouse presses
 * that do not pan and keys that do not zoom go out as signals.
 */
#include "ui/image_canvas.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace {
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 1.0 / 64.0;
constexpr double kMaxZoom = 32.0;
}  // namespace

CImageCanvas::CImageCanvas(QWidget* parent) : QGraphicsView(parent) {
  setScene(new QGraphicsScene(this));
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setResizeAnchor(QGraphicsView::AnchorViewCenter);
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setBackgroundBrush(QColor(64, 64, 64));
  // Scroll bars that come and go would move the picture under the mouse; panning is by drag.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The flip makes scene y run upwards. Later transforms keep the vertical scale equal to minus
  // the horizontal one, so GetZoom can read the horizontal one alone.
  setTransform(QTransform::fromScale(1.0, -1.0));
}

CImageCanvas::~CImageCanvas() = default;

// The old image is dropped first, so a failed call leaves an empty canvas and not the previous
// picture.
bool CImageCanvas::SetImage(const std::string& path) {
  ClearImage();
  geometry::GdalDatasetPtr dataset = geometry::OpenGdalReadOnlyShared(path);
  if (!dataset || dataset->GetRasterCount() < 1) return false;
  const GDALDataType type = dataset->GetRasterBand(1)->GetRasterDataType();
  // Byte to 32-bit float rasters are drawn; other kinds are not pictures.
  if (type < GDT_Byte || type > GDT_Float32) return false;
  m_pDataset = std::move(dataset);
  m_strPath = path;
  m_imageSize = QSize(m_pDataset->GetRasterXSize(), m_pDataset->GetRasterYSize());
  const double w = m_imageSize.width(), h = m_imageSize.height();
  // A margin of one image size on each side lets edge points be brought to the middle of the view:
  // 4000 x 3000 pixels give a scene from (-4000, -3000) to (8000, 6000).
  scene()->setSceneRect(-w, -h, 3 * w, 3 * h);
  viewport()->update();
  return true;
}

void CImageCanvas::ClearImage() {
  ClearMarks();
  m_pDataset.reset();
  m_strPath.clear();
  m_imageSize = QSize();
  m_cached = QImage();
  // An empty part matches no visible window, so the next image is read afresh even when it shows
  // the same window.
  m_cachedPart = QRectF();
  viewport()->update();
}

// In an image 3000 high, row 100 lies at y = 2900. The mirroring is its own inverse, so the way
// back uses the same formula.
QPointF CImageCanvas::DrawingOfPixel(const QPointF& pixel) const {
  return {pixel.x(), m_imageSize.height() - pixel.y()};
}

QPointF CImageCanvas::PixelOfDrawing(const QPointF& drawing) const {
  return {drawing.x(), m_imageSize.height() - drawing.y()};
}

void CImageCanvas::PaintMark(Mark& mark) {
  const QPen pen(mark.colour, 2);
  for (QGraphicsItem* item : mark.group->childItems()) {
    if (auto* line = dynamic_cast<QGraphicsLineItem*>(item)) line->setPen(pen);
    if (auto* ring = dynamic_cast<QGraphicsEllipseItem*>(item)) ring->setPen(pen);
  }
  // Simple text is filled with the brush, so its colour is set apart from the pens of the lines
  // and the ring.
  mark.text->setBrush(mark.colour);
}

// Creates the mark at the first use of an id; later calls move, relabel and recolour the same
// items.
void CImageCanvas::SetMark(int id, const QPointF& pixel, const QString& label, const QColor& colour) {
  auto found = m_mapMarks.find(id);
  if (found == m_mapMarks.end()) {
    Mark mark;
    mark.group = new QGraphicsItemGroup;
    mark.group->addToGroup(new QGraphicsLineItem(-10, 0, 10, 0));
    mark.group->addToGroup(new QGraphicsLineItem(0, -10, 0, 10));
    mark.group->addToGroup(new QGraphicsEllipseItem(-5, -5, 10, 10));
    mark.text = new QGraphicsSimpleTextItem;
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(11);
    font.setBold(true);
    mark.text->setFont(font);
    // The group ignores the view's transform, flip included, so offsets inside it are screen
    // pixels with y downwards: -24 puts the label above the cross.
    mark.text->setPos(8, -24);
    mark.group->addToGroup(mark.text);
    // Marks keep their size on the screen and are not moved by the mouse (a locked layer).
    mark.group->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    mark.group->setZValue(1);
    scene()->addItem(mark.group);
    found = m_mapMarks.emplace(id, mark).first;
  }
  Mark& mark = found->second;
  mark.pixel = pixel;
  mark.colour = colour;
  mark.text->setText(label);
  mark.group->setPos(DrawingOfPixel(pixel));
  PaintMark(mark);
}

void CImageCanvas::SetMarkColour(int id, const QColor& colour) {
  const auto found = m_mapMarks.find(id);
  if (found == m_mapMarks.end()) return;
  found->second.colour = colour;
  PaintMark(found->second);
}

void CImageCanvas::RemoveMark(int id) {
  const auto found = m_mapMarks.find(id);
  if (found == m_mapMarks.end()) return;
  // removeItem gives ownership back to the caller, so the group is deleted here and takes its
  // lines, ring and text with it.
  scene()->removeItem(found->second.group);
  delete found->second.group;
  m_mapMarks.erase(found);
}

void CImageCanvas::ClearMarks() {
  while (!m_mapMarks.empty()) RemoveMark(m_mapMarks.begin()->first);
}

std::optional<QPointF> CImageCanvas::GetMarkPixel(int id) const {
  const auto found = m_mapMarks.find(id);
  if (found == m_mapMarks.end()) return std::nullopt;
  return found->second.pixel;
}

std::optional<QColor> CImageCanvas::GetMarkColour(int id) const {
  const auto found = m_mapMarks.find(id);
  if (found == m_mapMarks.end()) return std::nullopt;
  return found->second.colour;
}

double CImageCanvas::GetZoom() const {
  return transform().m11();
}

void CImageCanvas::SetZoom(double zoom) {
  m_bFitted = false;
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  // Changing the transform would hold the point under the mouse, so the middle is noted before and
  // restored after.
  const QPointF centre = mapToScene(viewport()->rect().center());
  setTransform(QTransform::fromScale(zoom, -zoom));
  centerOn(centre);
}

void CImageCanvas::ScaleBy(double factor) {
  m_bFitted = false;
  const double zoom = GetZoom() * factor;
  // A step beyond the limits is dropped, not clamped: at zoom 30 a factor of 1.25 would give 37.5,
  // and the zoom stays 30.
  if (zoom < kMinZoom || zoom > kMaxZoom) return;
  scale(factor, factor);
}

void CImageCanvas::ZoomIn() {
  // The wheel zooms about the mouse, but this command keeps the middle of the view, so the anchor
  // is swapped for one call and then put back.
  const ViewportAnchor anchor = transformationAnchor();
  setTransformationAnchor(AnchorViewCenter);
  ScaleBy(kZoomStep);
  setTransformationAnchor(anchor);
}

void CImageCanvas::ZoomOut() {
  const ViewportAnchor anchor = transformationAnchor();
  setTransformationAnchor(AnchorViewCenter);
  ScaleBy(1.0 / kZoomStep);
  setTransformationAnchor(anchor);
}

void CImageCanvas::FitImage() {
  if (!HasImage()) return;
  ShowPixelRect(QRectF(QPointF(0, 0), QSizeF(m_imageSize)));
  // Set last, because ShowPixelRect clears the flag.
  m_bFitted = true;
}

void CImageCanvas::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  if (m_bFitted) FitImage();
}

void CImageCanvas::ShowPixelRect(const QRectF& pixels) {
  m_bFitted = false;
  const QRectF view = viewport()->rect();
  if (pixels.width() <= 0 || pixels.height() <= 0 || view.isEmpty()) return;
  // The smaller ratio makes the whole rectangle fit: 4000 x 3000 pixels in a 1000 x 600 view give
  // min(0.25, 0.2) = 0.2.
  const double zoom = std::clamp(std::min(view.width() / pixels.width(), view.height() / pixels.height()),
                                 kMinZoom, kMaxZoom);
  setTransform(QTransform::fromScale(zoom, -zoom));
  centerOn(DrawingOfPixel(pixels.center()));
}

void CImageCanvas::CenterOnPixel(const QPointF& pixel) {
  centerOn(DrawingOfPixel(pixel));
}

QPointF CImageCanvas::GetCentrePixel() const {
  return PixelOfDrawing(mapToScene(viewport()->rect().center()));
}

// Turns a step in screen pixels into image pixels: at zoom 4, dx = 2 moves by 0.5. Both count y
// downwards, so dy needs no change of sign.
QPointF CImageCanvas::ScreenStep(const QPointF& pixel, int dx, int dy) const {
  const double zoom = GetZoom();
  return {pixel.x() + dx / zoom, pixel.y() + dy / zoom};
}

void CImageCanvas::drawBackground(QPainter* painter, const QRectF& rect) {
  painter->fillRect(rect, backgroundBrush());
  if (!HasImage()) return;
  const double w = m_imageSize.width(), h = m_imageSize.height();
  // The visible part of the image in pixels, whole pixels.
  const QRectF seen = mapToScene(viewport()->rect()).boundingRect().intersected(QRectF(0, 0, w, h));
  if (seen.isEmpty()) return;
  // bottom() is the larger y, which is the upper edge in this scene, so it gives the first row.
  // Rounding outwards covers partly visible pixels: columns 10.3 to 20.2 become 10 to 21.
  const QRectF pixels(QPointF(std::floor(seen.left()), std::floor(h - seen.bottom())),
                      QPointF(std::ceil(seen.right()), std::ceil(h - seen.top())));
  const double zoom = GetZoom();
  // Never more than one image pixel per screen pixel is read; the painter enlarges.
  const QSize out(std::max(1, static_cast<int>(std::ceil(pixels.width() * std::min(zoom, 1.0)))),
                  std::max(1, static_cast<int>(std::ceil(pixels.height() * std::min(zoom, 1.0)))));
  // Repaints of an unchanged view, for instance after a mark was recoloured, use the cached
  // picture. A part 4000 pixels wide is read 1000 wide at zoom 0.25, but still 4000 wide at zoom
  // 4.
  if (pixels != m_cachedPart || out != m_cached.size()) {
    cv::Mat bgr(out.height(), out.width(), CV_8UC3);
    const cv::Rect window(static_cast<int>(pixels.left()), static_cast<int>(pixels.top()),
                          static_cast<int>(pixels.width()), static_cast<int>(pixels.height()));
    ++m_nReads;
    // A failed read leaves just the background colour and the old cache, so the next paint tries
    // again. Averaging is used for shrinking; enlarged pixels keep their exact values.
    if (!geometry::GDALExtractROI(m_pDataset.get(), bgr, window,
                                  zoom < 1.0 ? GRIORA_Average : GRIORA_NearestNeighbour))
      return;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    // The inner QImage only borrows the matrix's memory, which is freed at the end of this block;
    // copy() gives the cache its own pixels.
    m_cached = QImage(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888).copy();
    m_cachedPart = pixels;
  }
  painter->save();
  // Pixel rows run downwards: draw in pixel coordinates.
  painter->translate(0, h);
  painter->scale(1, -1);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, zoom < 1.0);
  painter->drawImage(m_cachedPart, m_cached);
  painter->restore();
}

void CImageCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) {
    m_bPanning = true;
    m_lastPan = event->pos();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  emit mouseDown(PixelOfDrawing(mapToScene(event->pos())), event->button(), event->modifiers());
  event->accept();
}

void CImageCanvas::mouseMoveEvent(QMouseEvent* event) {
  // The keys of the collimation reach the canvas under the mouse.
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (m_bPanning) {
    // A panned view no longer counts as fitted, so a later resize must not undo the move.
    m_bFitted = false;
    const QPoint delta = event->pos() - m_lastPan;
    m_lastPan = event->pos();
    // The hidden scroll bars still hold the view's position. They move against the drag, so the
    // picture follows the mouse.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
  }
  event->accept();
}

void CImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (m_bPanning) {
    m_bPanning = false;
    unsetCursor();
  }
  event->accept();
}

void CImageCanvas::wheelEvent(QWheelEvent* event) {
  // One notch of a common wheel is 120: a delta of 240 gives two steps and a factor of 1.5625, a
  // negative delta a factor below 1.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  ScaleBy(std::pow(kZoomStep, steps));
  event->accept();
}

void CImageCanvas::keyPressEvent(QKeyEvent* event) {
  // Just the keypad's plus and minus zoom; those of the main keys go out as keyDown like other
  // keys.
  if (event->key() == Qt::Key_Plus && (event->modifiers() & Qt::KeypadModifier)) {
    ZoomIn();
  } else if (event->key() == Qt::Key_Minus && (event->modifiers() & Qt::KeypadModifier)) {
    ZoomOut();
  } else {
    emit keyDown(event->key(), event->modifiers());
  }
  event->accept();
}

}  // namespace pixolt
