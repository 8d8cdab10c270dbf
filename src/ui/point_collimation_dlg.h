#pragma once
// "GCP Collimation" / "Scale Model": control points measured on the oriented photographs and the
// block brought into their frame. A Shift + click on the photograph collimates the point
// selected in the list there and measures it automatically on the other photographs; Ctrl +
// click removes the collimation. Evaluate fits the similarity and adjusts the block with the
// control points (scale mode: the block is scaled to the typed distance between points 0 and
// 1); Apply to Images writes the scaled orientations into the project. Cancel leaves the point
// files and the report as they were before the dialog, unless the result was applied.

#include <QDialog>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "georef/collimation.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pixolt {

class CImageCanvas;
class CPixoltDoc;

class CABAPtCollDlg : public QDialog {
  Q_OBJECT
 public:
  CABAPtCollDlg(georef::CollimationMode mode, CPixoltDoc* doc, QWidget* parent = nullptr);
  ~CABAPtCollDlg() override;

  // Opens the collimation; false (with the message shown) when the dialog cannot work.
  bool Initialise();
  int exec() override;
  void reject() override;

  // The operations behind the controls, for the program and for tests.
  void SelectImage(int image);
  void SelectPoint(int id);
  // A click on the canvas at an image pixel with the modifiers held.
  void CanvasClick(const QPointF& pixel, Qt::KeyboardModifiers modifiers);
  void RefineCollimation();
  void Evaluate();
  void ApplyToImages();
  void AddPoints();
  void OpenReport();
  void ChoosePointsColour();
  void OnOk();
  // Double click on a row.
  void GoToPoint(int id);

  georef::CCollimation& GetCollimation() { return m_collimation; }
  CImageCanvas* GetCanvas() const { return m_pCanvas; }
  QListWidget* GetImageList() const { return m_pImages; }
  QTreeWidget* GetPointList() const { return m_pPoints; }
  QPushButton* GetEvaluateButton() const { return m_pEvaluate; }
  QPushButton* GetApplyButton() const { return m_pApply; }
  QPushButton* GetRefineButton() const { return m_pRefine; }
  QPushButton* GetOkButton() const { return m_pOk; }
  QPushButton* GetAddPointsButton() const { return m_pAddPoints; }
  QProgressBar* GetProgressBar() const { return m_pProgress; }
  bool IsEvaluating() const { return m_bEvaluating; }
  QToolButton* GetReportButton() const { return m_pReport; }
  QLineEdit* GetDistanceEdit() const { return m_pDistance; }
  int GetCurrentImage() const { return m_nImage; }
  std::optional<int> GetSelectedPoint() const;
  // Hook for tests: the monoscopic dialog is run through this when set (else modally).
  std::function<int(class CMonoCollimationDlg&)> m_runMonoDialog;

 private:
  void BuildControls();
  void FillPointList();
  void ShowMarks();
  void UpdateButtons();
  void OnItemChanged(QTreeWidgetItem* item, int column);
  void RestoreFilesOnCancel();

  georef::CollimationMode m_nMode;
  CPixoltDoc* m_pDoc;
  georef::CCollimation m_collimation;
  int m_nImage = -1;
  bool m_bApplied = false;
  bool m_bFilling = false;
  QColor m_pointsColour;
  // Files the dialog may write, as they were when it opened (nothing: they did not exist).
  std::map<std::string, std::optional<std::string>> m_mapSavedFiles;

  CImageCanvas* m_pCanvas = nullptr;
  QListWidget* m_pImages = nullptr;
  QTreeWidget* m_pPoints = nullptr;
  QPushButton* m_pAddPoints = nullptr;
  QPushButton* m_pColour = nullptr;
  QPushButton* m_pRefine = nullptr;
  QPushButton* m_pEvaluate = nullptr;
  QPushButton* m_pApply = nullptr;
  QToolButton* m_pReport = nullptr;
  QLabel* m_pDistanceLabel = nullptr;
  QLineEdit* m_pDistance = nullptr;
  QPushButton* m_pOk = nullptr;
  QPushButton* m_pCancel = nullptr;
  QLabel* m_pStatus = nullptr;
  QProgressBar* m_pProgress = nullptr;
  // Evaluate runs on a worker thread: the dialog stays responsive but may not be closed.
  bool m_bEvaluating = false;
};

}  // namespace pixolt
