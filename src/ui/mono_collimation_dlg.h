#pragma once
// "Monoscopic Collimation": one control point checked photograph by photograph. Each entry
// has a photograph, a predicted and a measured pixel (kMissing when not measured there). The
// mark is moved with Shift + click or the keypad (1-4, 6-9: one screen pixel), Ctrl + click
// clears the measurement, Page Up / Page Down and the arrows step through the photographs
// (wrapping round), "Remove Image" skips the photograph from then on. The zoom is kept from
// photograph to photograph, centred on the mark. The caller reads the positions after OK.

#include <QDialog>
#include <string>
#include <vector>

#include "geometry/math_types.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace pixolt {

class CImageCanvas;

class CMonoCollimationDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr double kMissing = -1234567890.0;
  static bool IsMissing(const geometry::Point2& p) { return p.x() == kMissing || p.y() == kMissing; }

  // Paths of the photographs and the positions, one entry each; differing counts or a
  // photograph that cannot be opened make the dialog end with Rejected at once (exec).
  CMonoCollimationDlg(std::vector<std::string> photographs, std::vector<geometry::Point2> predicted,
                      std::vector<geometry::Point2> measured, QWidget* parent = nullptr);
  ~CMonoCollimationDlg() override;

  int exec() override;

  // Result 1 when the photograph is shown or already current, 0 for an index out of range.
  int ShowPhotograph(int index);
  void ShowNextPhotograph();
  void ShowPreviousPhotograph();
  void RemoveCurrentImage();

  int GetCurrent() const { return m_nCurrent; }
  int GetCount() const { return static_cast<int>(m_arrPhotographs.size()); }
  const std::vector<geometry::Point2>& GetPredicted() const { return m_arrPredicted; }
  const std::vector<geometry::Point2>& GetMeasured() const { return m_arrMeasured; }
  CImageCanvas* GetCanvas() const { return m_pCanvas; }
  QLabel* GetCaption() const { return m_pCaption; }
  QPushButton* GetRemoveButton() const { return m_pRemove; }
  QToolButton* GetNextButton() const { return m_pNext; }
  QToolButton* GetPreviousButton() const { return m_pPrevious; }
  bool IsValid() const;

 private:
  void OnMouseDown(const QPointF& pixel, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void OnKey(int key, Qt::KeyboardModifiers modifiers);
  // The mark placed at a pixel: predicted := pixel, measured := pixel when inside the image.
  void Place(const QPointF& pixel);
  void Step(int direction);

  std::vector<std::string> m_arrPhotographs;
  std::vector<geometry::Point2> m_arrPredicted;
  std::vector<geometry::Point2> m_arrMeasured;
  std::vector<int> m_arrRemoved;
  int m_nCurrent = -1;
  bool m_bFirstShown = false;
  CImageCanvas* m_pCanvas = nullptr;
  QLabel* m_pCaption = nullptr;
  QPushButton* m_pRemove = nullptr;
  QToolButton* m_pPrevious = nullptr;
  QToolButton* m_pNext = nullptr;
};

}  // namespace pixolt
