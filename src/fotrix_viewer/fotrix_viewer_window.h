#pragma once
// The Fotrix viewer's window: one container at a time, the photograph with its 3D points, the
// other containers of the same folder and project one step away (Previous / Next), and the block
// coordinates of a picked pixel in the status line.

#include <QMainWindow>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fotrix/fotrix_model.h"
#include "fotrix/fotrix_pick.h"

class QAction;
class QLabel;

namespace pixolt {

class CFotrixImageView;

class CFotrixViewerWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit CFotrixViewerWindow(QWidget* parent = nullptr);
  ~CFotrixViewerWindow() override;

  // Shows the container; on failure the window keeps what it showed and the reason is returned.
  // The folder's other containers of the same project become the images to step through.
  std::optional<QString> Open(const QString& path);
  // Steps to the next (+1) or previous (-1) readable container of the same project, wrapping;
  // unreadable ones are skipped with a note in the status line.
  void Step(int direction);

  // The block coordinates at a photograph pixel (x right, y down), shown in the status line.
  std::optional<geometry::Point3> PickPixel(const QPointF& pixel);

  const fotrix::FotrixModel* Model() const { return m_model.get(); }
  QString CurrentPath() const { return m_current; }
  QString CoordinateText() const;
  CFotrixImageView* ImageView() const { return m_pView; }

 private:
  // Reads, decodes and shows one container; the reason when it cannot.
  std::optional<QString> Show(const QString& path);
  void UpdateTitle();
  void OpenWithDialog();

  CFotrixImageView* m_pView = nullptr;
  QLabel* m_pCoordinates = nullptr;
  QLabel* m_pImageLabel = nullptr;
  QAction* m_pPrevious = nullptr;
  QAction* m_pNext = nullptr;
  std::unique_ptr<fotrix::FotrixModel> m_model;
  std::unique_ptr<fotrix::CFotrixPicker> m_picker;
  QString m_current;
  std::vector<std::string> m_siblings;  // containers of the folder, sorted
};

}  // namespace pixolt
