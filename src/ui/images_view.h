#pragma once
// The images pane of a project window: one thumbnail per image with its title and a stripe
// telling its state, made lazily as the list shows them. Selecting images colours their camera
// glyphs in the 3D view; a double click opens the floating preview and looks through the image;
// the context menu excludes images from reconstruction or restores them.
//
// The project window makes it with Create (the 3D view beside it, its signals connected).

#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "project/images_pane_rules.h"

class QAbstractItemModel;
class QCheckBox;
class QMenu;
class QTreeView;

namespace pixolt {

class CFloatingImagePreviewDlg;
class CPixoltDoc;
class CPixoltView;

class CImagesView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kExcludeCommand = 32881;
  static constexpr int kRestoreCommand = 32880;

  CImagesView(CPixoltDoc* doc, CPixoltView* view, QWidget* parent = nullptr);
  ~CImagesView() override;

  // The pane of a project window: connected to the 3D view (a glyph picked there selects the
  // image here, a glyph double-clicked opens its preview) and, once per program, the handler of
  // the Add Images command registered.
  static CImagesView* Create(CPixoltDoc& doc, QWidget* view, QWidget* parent);

  // Rebuilds the list from the document; nothing without images or with 10000 or more.
  void RefreshImages(bool keepSelection);
  // From the 3D view: selects only that image (-1: nothing) and colours the glyphs.
  void SelectImage(int image);
  // Double click: shows the preview with the image and looks through it in the 3D view (only
  // while the view is idle and has its renderer and interactor).
  void OpenPreview(int image);
  // A step of the preview's up-down control from the image it shows (by path), or from the
  // selection when it shows none: the new image is selected alone and shown.
  void StepFromPreview(int step, const std::string& shownPath);
  // Commands 32881 and 32880 on the selected images.
  void ExcludeSelected();
  void RestoreSelected();
  // The context menu "Images", or null when the project has no images.
  QMenu* CreateContextMenu();

  std::vector<int> SelectedItems() const;
  QTreeView* GetList() const { return m_pList; }
  const project::CThumbnailCache& GetThumbnails() const { return m_thumbnails; }
  project::ThumbnailSize GetThumbnailSize() const { return m_thumbnailSize; }
  // The image has a Fotrix model (as of the last refill).
  bool HasFotrixModel(const std::string& title) const;
  // The filter check boxes by their old dialog control ids.
  enum class FilterBox : int { Excluded = 1205, NotBundled = 1209, NotBuilt = 1210 };
  QCheckBox* GetFilterBox(FilterBox box) const;
  // The preview window the pane uses (the main frame's, else one of its own).
  CFloatingImagePreviewDlg* GetPreview();

  // The thumbnail of an item; null while it is missing, and then it is made (with the missing
  // ones before it) as soon as the list has painted.
  const cv::Mat* ThumbnailFor(int item);
  project::ThumbnailFilters GetFilters() const;

  CPixoltDoc* m_pDoc;
  CPixoltView* m_p3DView;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnSelectionChanged();
  void SetExcluded(bool excluded);
  void SelectAlone(int item);
  void ProduceWantedThumbnails();

  class Model;
  class Delegate;
  Model* m_pModel = nullptr;
  QTreeView* m_pList = nullptr;
  QCheckBox* m_pExcluded = nullptr;
  QCheckBox* m_pNotBundled = nullptr;
  QCheckBox* m_pNotBuilt = nullptr;
  project::CThumbnailCache m_thumbnails;
  project::ThumbnailSize m_thumbnailSize;
  std::set<std::string> m_fotrixImages;  // lower-case titles
  bool m_bStepping = false;
  int m_nSizedForWidth = -1;
  int m_nWantedUpTo = -1;
  bool m_bProductionQueued = false;
};

namespace ui {

// The Add Images command: the file dialog, then the import into the project, then the project's
// images panes refilled and the status text updated.
void RunAddImagesCommand(CPixoltDoc& doc, QWidget* parent);
// The import and the refill without the dialog (the dialog's selection given).
void AddImagesAndRefresh(CPixoltDoc& doc, const std::vector<std::string>& selection);
// Every images pane of the project rebuilds its list (the selection stays).
void RefreshImagesPanes(CPixoltDoc& doc);
// The first selected image of the project's images pane, or -1.
int SelectedImage(const CPixoltDoc& doc);

}  // namespace ui

}  // namespace pixolt
