#pragma once
// "Orthogonal Scale": scale the block by the height of the camera pole. The dialog shows the
// model's estimate of the pole height (distance of the picked ground point from the plane of the
// projection centres) and takes the true height; OK scales the block (georef::ScaleByPole).
// The pick button closes the dialog with kPickGround so that the 3D view can take a ground
// point; the view opens the dialog again afterwards. The object lives as long as the project's
// 3D view, so the pole height typed last is shown again.

#include <QDialog>

#include "geometry/math_types.h"

class QLineEdit;
class QToolButton;
class QPushButton;

namespace pixolt {

class CPixoltDoc;

class CGroundOrthoScaleDlg : public QDialog {
  Q_OBJECT
 public:
  // The result of the pick button.
  static constexpr int kPickGround = 1001;

  explicit CGroundOrthoScaleDlg(QWidget* parent = nullptr);

  // Runs the dialog on the document; IDOK (Accepted) only when the block was scaled.
  int Run(CPixoltDoc& doc);

  double m_dPoleHeight = 0.0;
  int m_bGroundPicked = 0;
  geometry::Point3 m_ptGround;  // scene coordinates

  // For tests: the controls.
  QLineEdit* GetEstimateEdit() const { return m_pEstimate; }
  QLineEdit* GetPoleEdit() const { return m_pPole; }
  QToolButton* GetPickButton() const { return m_pPick; }
  QPushButton* GetOkButton() const { return m_pOk; }

 private:
  void OnInitDialog();
  void OnPick();
  void OnOK();

  CPixoltDoc* m_pDoc = nullptr;
  QToolButton* m_pPick;
  QLineEdit* m_pEstimate;
  QLineEdit* m_pPole;
  QPushButton* m_pOk;
  QPushButton* m_pCancel;
};

}  // namespace pixolt
