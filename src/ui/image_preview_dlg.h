#pragma once
// The floating "Image Preview" window of the main frame: one project image fitted to the window,
// its main EXIF values below, and an up-down control that steps through the images of the pane
// that opened it. Closing only hides it; it lives as long as its parent (the main frame).

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace pixolt {

class CImagesView;
class CPreviewWnd;

class CFloatingImagePreviewDlg : public QDialog {
  Q_OBJECT
 public:
  // Created hidden; the first one made is the program's preview window (see Instance).
  explicit CFloatingImagePreviewDlg(QWidget* parent = nullptr);
  ~CFloatingImagePreviewDlg() override;

  // The program's preview window, or null before one is made.
  static CFloatingImagePreviewDlg* Instance();

  // Loads and shows the image when its path differs (without regard to case) from the one shown.
  void ShowImage(const std::string& path);
  const std::string& GetImagePath() const { return m_strPath; }
  // The pane that opened the window; its images are the ones stepped through.
  void SetImagesView(CImagesView* view) { m_pImagesView = view; }
  CImagesView* GetImagesView() const { return m_pImagesView; }
  // A step of the up-down control: +1 the previous image of the pane, -1 the next one.
  void StepImage(int step);
  // Top right of the frame: 25 pixels left of its right edge, 85 pixels below its top.
  void PlaceAtTopRightOf(const QWidget* frame);

  CPreviewWnd* GetPicture() const { return m_pPicture; }
  QPlainTextEdit* GetCaption() const { return m_pCaption; }
  QToolButton* GetUpButton() const { return m_pUp; }
  QToolButton* GetDownButton() const { return m_pDown; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Load();

  std::string m_strPath;
  CImagesView* m_pImagesView = nullptr;
  CPreviewWnd* m_pPicture = nullptr;
  QPlainTextEdit* m_pCaption = nullptr;
  QToolButton* m_pUp = nullptr;
  QToolButton* m_pDown = nullptr;
  QTimer* m_pReloadTimer = nullptr;
};

}  // namespace pixolt
