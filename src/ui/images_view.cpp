/*
 * Lists a project's images as thumbnails and keeps the list, the camera glyphs of the 3D view and
 * the floating preview in step with the selection. RefreshImages rebuilds the rows from the
 * document; the delegate paints them and asks for missing thumbnails, which are produced after the
 * paint and shown by a repaint. Selections made by the user, the 3D view or the preview's arrows
 * go through the list's selection model. The row count is a copy taken at the last refresh, so
 * painting and data lookup check the document's own count as well.
 */
#include "ui/images_view.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "geometry/gdal_roi.h"
#include "platform/prompt.h"
#include "project/commands.h"
#include "project/image_import.h"
#include "project/pixolt_doc.h"
#include "reconstruction/fotrix_build.h"
#include "support/text_case.h"
#include "ui/image_preview_dlg.h"
#include "view3d/widgets/pixolt_view.h"

namespace pixolt {

namespace {

QColor ToQColor(const project::Rgb& c) {
  return QColor(c.r, c.g, c.b);
}

constexpr int kRowMargin = 4;

}  // namespace

// ---------------------------------------------------------------- list model

// One row per image (the virtual item count); the thumbnails stay in the pane's cache.
class CImagesView::Model : public QAbstractListModel {
 public:
  explicit Model(CImagesView* pane) : QAbstractListModel(pane), m_pPane(pane) {}
  void Reset(int count) {
    beginResetModel();
    m_nCount = count;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_nCount; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Rows can outlast the images they stood for, because the model learns the new count only at a
    // refresh.
    if (!index.isValid() || !m_pPane->m_pDoc ||
        index.row() >= static_cast<int>(m_pPane->m_pDoc->m_arrImages.size()))
      return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
      return QString::fromStdString(m_pPane->m_pDoc->m_arrImages[index.row()].GetName());
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (section != 0 || orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return QStringLiteral("Dataset");
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
  }

 private:
  CImagesView* m_pPane;
  int m_nCount = 0;
};

// Draws an item: its thumbnail (made when the list first paints it), the title on the label
// background at (0, 3), the state stripe along the right edge, and a frame when selected.
class CImagesView::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(CImagesView* pane) : QStyledItemDelegate(pane), m_pPane(pane) {}

  // The answer doesn't depend on the index, which setUniformRowHeights(true) relies on: the view
  // measures one row and takes it for the rest.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    const project::ThumbnailSize size = m_pPane->GetThumbnailSize();
    return QSize(size.width + 2 * kRowMargin, size.height + 2 * kRowMargin);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    CPixoltDoc* doc = m_pPane->m_pDoc;
    const int item = index.row();
    if (!doc || item >= static_cast<int>(doc->m_arrImages.size())) return;
    const project::ThumbnailSize size = m_pPane->GetThumbnailSize();
    painter->save();
    painter->fillRect(option.rect, ToQColor(project::kListBackground));
    const QRect picture(option.rect.left() + (option.rect.width() - size.width) / 2,
                        option.rect.top() + kRowMargin, size.width, size.height);
    // Filled before the picture and 3 pixels larger on each side, so only a 3-pixel frame stays
    // visible once the picture covers the middle.
    if (option.state & QStyle::State_Selected)
      painter->fillRect(picture.adjusted(-kRowMargin + 1, -kRowMargin + 1, kRowMargin - 1, kRowMargin - 1),
                        option.palette.highlight());
    if (const cv::Mat* thumbnail = m_pPane->ThumbnailFor(item); thumbnail && !thumbnail->empty()) {
      // Wraps the cached pixels without a copy, which is enough since the image is drawn at once
      // and then dropped.
      const QImage image(thumbnail->data, thumbnail->cols, thumbnail->rows,
                         static_cast<int>(thumbnail->step[0]), QImage::Format_BGR888);
      painter->drawImage(picture, image);
    } else {
      painter->fillRect(picture, ToQColor(project::kViewBackground));
    }

    const CPixoltImage& record = doc->m_arrImages[item];
    const project::LabelFont labelFont = project::LabelFontFor(size);
    QFont font(labelFont.face);
    font.setPixelSize(labelFont.charHeight);
    font.setWeight(QFont::Normal);
    const int average = QFontMetrics(font).averageCharWidth();
    // Qt takes the stretch as a percentage, within 1 to 4000: a wanted width of 6 with an average
    // of 8 gives 75. The metrics for the label are taken after this, from the stretched font.
    if (average > 0) font.setStretch(std::clamp(100 * labelFont.charWidth / average, 1, 4000));
    painter->setFont(font);
    const QString title = QString::fromStdString(record.GetName());
    const QFontMetrics metrics(font);
    // The box is 2 pixels wider than the text, 1 of them being the inset on the left, but no wider
    // than the thumbnail; drawText clips a longer title to it.
    const QRect label(picture.left(), picture.top() + 3,
                      std::min(metrics.horizontalAdvance(title) + 2, size.width), metrics.height());
    painter->fillRect(label, ToQColor(project::kLabelBackground));
    painter->setPen(Qt::black);
    painter->drawText(label.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);

    // QRect::right() is the last column inside, so the 1 is needed to end the stripe flush with
    // the picture: with right() at 103 and a stripe 5 wide, it starts at 99.
    if (const std::optional<project::Rgb> stripe = project::StripeColour(record))
      painter->fillRect(QRect(picture.right() + 1 - project::kStripeWidth, picture.top(),
                              project::kStripeWidth, picture.height()),
                        ToQColor(*stripe));
    // A Fotrix model of the image: its name in the lower left corner, on the label background.
    if (m_pPane->HasFotrixModel(record.GetName())) {
      const QString badge = QStringLiteral("Fotrix");
      const QRect mark(picture.left(), picture.bottom() - 2 - metrics.height(),
                       std::min(metrics.horizontalAdvance(badge) + 2, size.width), metrics.height());
      painter->fillRect(mark, ToQColor(project::kLabelBackground));
      painter->drawText(mark.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, badge);
    }
    painter->restore();
  }

 private:
  CImagesView* m_pPane;
};

// ---------------------------------------------------------------- the pane

CImagesView::CImagesView(CPixoltDoc* doc, CPixoltView* view, QWidget* parent)
    : QWidget(parent), m_pDoc(doc), m_p3DView(view) {
  setObjectName("ImagesPane");
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(project::kViewBackground));
  setPalette(palette);

  m_pModel = new Model(this);
  m_pList = new QTreeView(this);
  m_pList->setObjectName("ImagesList1002");
  m_pList->setModel(m_pModel);
  m_pList->setItemDelegate(new Delegate(this));
  m_pList->setRootIsDecorated(false);
  m_pList->setUniformRowHeights(true);
  m_pList->setItemsExpandable(false);
  m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
  m_pList->header()->setStretchLastSection(true);
  m_pList->header()->setDefaultAlignment(Qt::AlignCenter);
  QPalette listPalette = m_pList->palette();
  listPalette.setColor(QPalette::Base, ToQColor(project::kListBackground));
  m_pList->setPalette(listPalette);

  // The filter boxes are hidden and ticked.
  auto makeBox = [this](const char* text, FilterBox id) {
    auto* box = new QCheckBox(tr(text), this);
    box->setObjectName(QString("Filter%1").arg(static_cast<int>(id)));
    // Ticked before toggled is connected, so building the pane doesn't start a refresh.
    box->setChecked(true);
    box->hide();
    connect(box, &QCheckBox::toggled, this, [this] { RefreshImages(false); });
    return box;
  };
  m_pExcluded = makeBox("Excluded", FilterBox::Excluded);
  m_pNotBundled = makeBox("Not Bundled", FilterBox::NotBundled);
  m_pNotBuilt = makeBox("Not Built", FilterBox::NotBuilt);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pList);

  // setModel above created this selection model; giving the list another model would replace it
  // and leave this connection behind.
  connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnSelectionChanged(); });
  connect(m_pList, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenPreview(index.row()); });
  connect(m_pList, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QMenu* menu = CreateContextMenu()) {
      menu->exec(m_pList->viewport()->mapToGlobal(pos));
      // The menu is a child of the pane, so without this one more would pile up at each right
      // click.
      menu->deleteLater();
    }
  });
}

// The preview keeps a bare pointer to the pane that opened it; left in place, its arrows would
// call into a destroyed pane. A preview that now belongs to another pane is left alone.
CImagesView::~CImagesView() {
  if (CFloatingImagePreviewDlg* preview = CFloatingImagePreviewDlg::Instance();
      preview && preview->GetImagesView() == this)
    preview->SetImagesView(nullptr);
}

// The view may be null or some other widget; the cast then gives null, and the pane lists images
// without the 3D links while OpenPreview does nothing.
CImagesView* CImagesView::Create(CPixoltDoc& doc, QWidget* view, QWidget* parent) {
  auto* pixoltView = qobject_cast<CPixoltView*>(view);
  auto* pane = new CImagesView(&doc, pixoltView, parent);
  if (pixoltView) {
    connect(pixoltView, &CPixoltView::imageSelected, pane, &CImagesView::SelectImage);
    connect(pixoltView, &CPixoltView::imagePreviewRequested, pane, &CImagesView::OpenPreview);
    connect(pixoltView, &CPixoltView::documentUpdated, pane, [pane] { pane->RefreshImages(true); });
  }
  // Installed only while no handler is set, so further panes leave it in place. The lambda
  // captures nothing and can outlive the pane.
  if (!project::commands::HasCommandHandler(project::commands::ID_WORKFLOW_ADDIMAGES)) {
    project::commands::SetCommandHandler(project::commands::ID_WORKFLOW_ADDIMAGES, [](CPixoltDoc* project) {
      if (project) ui::RunAddImagesCommand(*project, QApplication::activeWindow());
    });
  }
  return pane;
}

QCheckBox* CImagesView::GetFilterBox(FilterBox box) const {
  switch (box) {
    case FilterBox::Excluded:
      return m_pExcluded;
    case FilterBox::NotBundled:
      return m_pNotBundled;
    case FilterBox::NotBuilt:
      return m_pNotBuilt;
  }
  return nullptr;
}

project::ThumbnailFilters CImagesView::GetFilters() const {
  project::ThumbnailFilters filters;
  filters.excluded = m_pExcluded->isChecked();
  filters.notBundled = m_pNotBundled->isChecked();
  filters.notBuilt = m_pNotBuilt->isChecked();
  return filters;
}

// Rebuilds the rows, the thumbnail cache and the thumbnail size from the document. With no images,
// or with kMaxListedImages or more, it returns early and leaves the list as it was. Of a multiple
// selection only the topmost row is brought back, and just when keepSelection is set.
void CImagesView::RefreshImages(bool keepSelection) {
  if (!m_pDoc || m_pDoc->m_arrImages.empty() ||
      static_cast<int>(m_pDoc->m_arrImages.size()) >= project::kMaxListedImages)
    return;
  const std::vector<int> selected = SelectedItems();
  const int remembered = selected.empty() ? -1 : selected.front();
  const int count = static_cast<int>(m_pDoc->m_arrImages.size());
  m_thumbnails.Reset(count);
  m_fotrixImages = reconstruction::ImagesWithFotrixModels(*m_pDoc);
  // A request still waiting holds a row number of the old list.
  m_nWantedUpTo = -1;

  // The thumbnails take the shape of the first image.
  int width = 0, height = 0;
  if (geometry::GdalDatasetPtr first =
          geometry::OpenGdalReadOnlyShared(m_pDoc->m_arrImages.front().GetPath())) {
    // Only the raster size is used; if the file can't be opened, 0 by 0 goes to
    // ComputeThumbnailSize.
    width = first->GetRasterXSize();
    height = first->GetRasterYSize();
  }
  m_thumbnailSize = project::ComputeThumbnailSize(this->width(), width, height);
  // resizeEvent compares later widths with this one, and showEvent takes a negative value as not
  // filled yet.
  m_nSizedForWidth = this->width();
  {
    // Keeps the reset from being taken for a change of selection by the user. The blocker ends
    // with its scope, so SelectAlone below does signal and the glyphs are coloured again.
    const QSignalBlocker blocker(m_pList->selectionModel());
    m_pModel->Reset(count);
  }
  if (keepSelection && remembered >= 0 && remembered < count) {
    SelectAlone(remembered);
  }
  m_pList->viewport()->update();
}

bool CImagesView::HasFotrixModel(const std::string& title) const {
  return m_fotrixImages.count(support::ToLower(title)) > 0;
}

const cv::Mat* CImagesView::ThumbnailFor(int item) {
  if (!m_pDoc) return nullptr;
  if (const cv::Mat* made = m_thumbnails.Get(item)) return made;
  // Made right after this paint: the status-bar progress repaints, which must not happen
  // inside a paint.
  m_nWantedUpTo = std::max(m_nWantedUpTo, item);
  // One timer serves a whole paint: rows 3, 4 and 5 without thumbnails raise the mark to 5 and
  // queue a single run.
  if (!m_bProductionQueued) {
    m_bProductionQueued = true;
    QTimer::singleShot(0, this, [this] { ProduceWantedThumbnails(); });
  }
  return nullptr;
}

void CImagesView::ProduceWantedThumbnails() {
  // Both the flag and the mark are cleared before the work, so a paint during production can queue
  // another run for further rows.
  m_bProductionQueued = false;
  const int wanted = std::exchange(m_nWantedUpTo, -1);
  if (!m_pDoc || wanted < 0) return;
  // A repaint follows only a positive result. An unconditional one would ask again for a row that
  // stays without a thumbnail, and so repaint without end.
  if (m_thumbnails.ProduceUpTo(*m_pDoc, wanted, m_thumbnailSize, GetFilters()) > 0)
    m_pList->viewport()->update();
}

// selectedRows() promises no order; sorting makes front() the topmost row, which the callers rely
// on.
std::vector<int> CImagesView::SelectedItems() const {
  std::vector<int> items;
  for (const QModelIndex& index : m_pList->selectionModel()->selectedRows()) items.push_back(index.row());
  std::sort(items.begin(), items.end());
  return items;
}

void CImagesView::SelectAlone(int item) {
  const QModelIndex index = m_pModel->index(item, 0);
  m_pList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the current row, from which the keyboard goes on, without touching the
  // selection just made.
  m_pList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  m_pList->scrollTo(index);
}

void CImagesView::OnSelectionChanged() {
  if (!m_pDoc) return;
  const std::vector<int> selected = SelectedItems();
  project::ColourCameraGlyphs(*m_pDoc, selected);
  // Stepping is left out because StepFromPreview shows the image itself once the row is selected.
  if (selected.size() == 1 && !m_bStepping) {
    CFloatingImagePreviewDlg* preview = CFloatingImagePreviewDlg::Instance();
    if (preview && preview->isVisible()) preview->ShowImage(m_pDoc->m_arrImages[selected.front()].GetPath());
  }
}

void CImagesView::SelectImage(int image) {
  if (!m_pDoc) return;
  const int count = static_cast<int>(m_pDoc->m_arrImages.size());
  // An index outside the document or the list, -1 included, clears the selection.
  if (image < 0 || image >= count || image >= m_pModel->rowCount(QModelIndex())) {
    m_pList->clearSelection();
    // Called directly as well, here and below, since clearing an empty selection or picking the
    // row already selected alone sends no signal.
    project::ColourCameraGlyphs(*m_pDoc, {});
    return;
  }
  SelectAlone(image);
  project::ColourCameraGlyphs(*m_pDoc, {image});
}

CFloatingImagePreviewDlg* CImagesView::GetPreview() {
  if (CFloatingImagePreviewDlg* preview = CFloatingImagePreviewDlg::Instance()) return preview;
  // Without a main frame's window the pane makes one for its own top-level window.
  auto* preview = new CFloatingImagePreviewDlg(window());
  preview->PlaceAtTopRightOf(window());
  return preview;
}

void CImagesView::OpenPreview(int image) {
  if (!m_pDoc || !m_p3DView || image < 0 || image >= static_cast<int>(m_pDoc->m_arrImages.size())) return;
  if (m_p3DView->IsBusy() || !m_p3DView->GetRenderWindow() || !m_p3DView->GetInteractor()) return;
  CFloatingImagePreviewDlg* preview = GetPreview();
  // Shown before the image is loaded, because Load reads at the width the picture area has by
  // then.
  preview->show();
  preview->raise();
  preview->SetImagesView(this);
  preview->ShowImage(m_pDoc->m_arrImages[image].GetPath());
  if (project::LookThroughImage(*m_pDoc, image)) {
    m_p3DView->UpdateGlyphScale();
    m_p3DView->Render();
  }
}

// Steps from the image in the preview rather than from the selected row, as the two may differ.
// With no path yet, the topmost selected row is the start, or -1 when none is selected. A negative
// result of StepImageIndex ends the step with nothing changed.
void CImagesView::StepFromPreview(int step, const std::string& shownPath) {
  if (!m_pDoc) return;
  const int count = m_pModel->rowCount(QModelIndex());
  if (count <= 0) return;
  int current = -1;
  if (!shownPath.empty()) {
    current = project::FindImageByPath(*m_pDoc, shownPath);
  } else if (const std::vector<int> selected = SelectedItems(); !selected.empty()) {
    current = selected.front();
  }
  const int next = project::StepImageIndex(count, current, step);
  if (next < 0) return;
  m_bStepping = true;
  SelectAlone(next);
  m_bStepping = false;
  CFloatingImagePreviewDlg* preview = CFloatingImagePreviewDlg::Instance();
  if (preview && preview->isVisible()) preview->ShowImage(m_pDoc->m_arrImages[next].GetPath());
}

// Returns null when there is no image to act on; otherwise the caller disposes of the menu.
QMenu* CImagesView::CreateContextMenu() {
  if (!m_pDoc || m_pDoc->m_arrImages.empty()) return nullptr;
  auto* menu = new QMenu(tr("Images"), this);
  menu->setObjectName("ImagesMenu385");
  QAction* exclude = menu->addAction(tr("Exclude images from reconstruction"));
  exclude->setObjectName(QString("Command%1").arg(kExcludeCommand));
  connect(exclude, &QAction::triggered, this, &CImagesView::ExcludeSelected);
  QAction* restore = menu->addAction(tr("Restore selected Images"));
  restore->setObjectName(QString("Command%1").arg(kRestoreCommand));
  connect(restore, &QAction::triggered, this, &CImagesView::RestoreSelected);
  return menu;
}

void CImagesView::ExcludeSelected() {
  SetExcluded(true);
}

void CImagesView::RestoreSelected() {
  SetExcluded(false);
}

void CImagesView::SetExcluded(bool excluded) {
  if (!m_pDoc) return;
  if (!project::SetImagesExcluded(*m_pDoc, SelectedItems(), excluded))
    platform::GetPrompt().Message(m_pDoc->GetLastError(), platform::Icon::Warning);
  // Runs after a failure too. With rows 2, 5 and 7 selected, just row 2 stays selected afterwards.
  RefreshImages(true);
}

void CImagesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first fill waits for the first show, when the pane has its width. If the refresh returned
  // early, the value stays negative and the next show tries again.
  if (m_nSizedForWidth < 0) RefreshImages(false);
}

void CImagesView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Thumbnails follow the pane's width (the splitter moved); the selection stays.
  if (m_nSizedForWidth >= 0 && isVisible() && std::abs(width() - m_nSizedForWidth) > 8)
    QTimer::singleShot(0, this, [this] {
      // Checked again because several resizes may have queued a run each: going from 200 to 210
      // and then 230, the first run sizes for 230 and the second finds no difference.
      if (std::abs(width() - m_nSizedForWidth) > 8) RefreshImages(true);
    });
}

// ---------------------------------------------------------------- Add Images

namespace ui {

// Finds the panes among the widgets of the application, so callers need only the document; panes
// of other documents are skipped.
void RefreshImagesPanes(CPixoltDoc& doc) {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* pane = qobject_cast<CImagesView*>(widget); pane && pane->m_pDoc == &doc)
      pane->RefreshImages(true);
}

// Takes the topmost selected row of the first pane found with a selection, or -1 when there is
// none.
int SelectedImage(const CPixoltDoc& doc) {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* pane = qobject_cast<CImagesView*>(widget); pane && pane->m_pDoc == &doc) {
      const std::vector<int> selected = pane->SelectedItems();
      if (!selected.empty()) return selected.front();
    }
  return -1;
}

void AddImagesAndRefresh(CPixoltDoc& doc, const std::vector<std::string>& selection) {
  project::AddImagesToProject(doc, selection);
  RefreshImagesPanes(doc);
  doc.UpdateStatusText();
}

void RunAddImagesCommand(CPixoltDoc& doc, QWidget* parent) {
  QFileDialog dialog(parent, QObject::tr("Add Images"));
  dialog.setObjectName("AddImagesDialog");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The same dialog and filter matching on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setDefaultSuffix("jpg");
  dialog.setNameFilters({"Images (*.jpg *.tif)", "JPEG Images (*.jpg)", "TIFF Images (*.tif)"});
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> selection;
  for (const QString& file : dialog.selectedFiles()) selection.push_back(file.toStdString());
  AddImagesAndRefresh(doc, selection);
}

}  // namespace ui

}  // namespace pixolt
