#pragma once
// The reconstruction settings (dialog 314): step and accuracy level sliders, the ground sample
// distance preview of a scaled block, "GSD Info" (the theoretical table) and "Restore Default".
// The rules live in reconstruction::ProcessSettings.

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace pixolt {

class CCameraPassport;
class CPixoltDoc;

namespace reconstruction {
class ProcessSettings;
}

class CProcessSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CProcessSettingsDlg(CPixoltDoc& doc, QWidget* parent = nullptr);
  ~CProcessSettingsDlg() override;

  QSlider* StepSlider() const { return m_pStep; }
  QSlider* LevelSlider() const { return m_pLevel; }
  QLineEdit* StepEdit() const { return m_pStepEdit; }
  QLineEdit* LevelEdit() const { return m_pLevelEdit; }
  QLineEdit* GsdEdit() const { return m_pGsdEdit; }
  QPushButton* GsdInfoButton() const { return m_pGsdInfo; }

 public slots:
  void accept() override;
  void OnRestoreDefault();
  void OnGsdInfo();

 private:
  CPixoltDoc& m_doc;
  std::unique_ptr<reconstruction::ProcessSettings> m_settings;
  QSlider* m_pStep = nullptr;
  QSlider* m_pLevel = nullptr;
  QLineEdit* m_pStepEdit = nullptr;
  QLineEdit* m_pLevelEdit = nullptr;
  QLineEdit* m_pGsdEdit = nullptr;
  QPushButton* m_pGsdInfo = nullptr;
};

// "GSD Extimation" (dialog 376): the theoretical GSD at 1..10 m for a step.
class CGSDExtimationDlg : public QDialog {
  Q_OBJECT
 public:
  CGSDExtimationDlg(const CCameraPassport& passport, int step, QWidget* parent = nullptr);

 private:
  void Fill(int step);
  double m_dFocal = 0.0;
  double m_dPixelSize = 0.0;
  QTreeWidget* m_pList = nullptr;
  QLabel* m_pStepLabel = nullptr;
  QSlider* m_pStep = nullptr;
};

}  // namespace pixolt
