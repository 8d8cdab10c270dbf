/*
 * Makes the two panes of a project window and answers questions about the 3D view, which callers
 * hold as a plain QWidget. The functions that inspect a view recover its type with qobject_cast,
 * which gives null for other widgets and for null itself, so such input leads to no connection,
 * null or false.
 */
#include "app/project_panes.h"

#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "ui/images_view.h"
#include "view3d/widgets/pixolt_view.h"

namespace pixolt {

namespace app {

namespace {

constexpr int kMeasuringTool = 3;  // CPixoltView::m_toolMode of the distance measuring

}  // namespace

QWidget* CreateProjectView(CPixoltDoc& doc, QWidget* parent) {
  auto* view = new CPixoltView(&doc, parent);
  view->setObjectName("ProjectView");
  QObject::connect(view, &CPixoltView::coordinatesChanged, [](const QString& text) {
    project::GetDocumentHost().SetStatusText(project::panes::ID_PANE_COORDINATES, text.toStdString());
  });
  return view;
}

void OnViewFirstShown(QWidget* view, std::function<void(CPixoltDoc*)> shown) {
  // The view is also the context object, so the connection ends with it.
  if (auto* pixoltView = qobject_cast<CPixoltView*>(view))
    QObject::connect(pixoltView, &CPixoltView::closeOtherProjectsRequested, pixoltView, std::move(shown));
}

CPixoltDoc* DocumentOfView(const QWidget* view) {
  const auto* pixoltView = qobject_cast<const CPixoltView*>(view);
  return pixoltView ? pixoltView->GetDocument() : nullptr;
}

bool IsViewMeasuring(const QWidget* view) {
  const auto* pixoltView = qobject_cast<const CPixoltView*>(view);
  return pixoltView && pixoltView->m_toolMode == kMeasuringTool;
}

QWidget* CreateImagesPane(CPixoltDoc& doc, QWidget* view, QWidget* parent) {
  return CImagesView::Create(doc, view, parent);
}

}  // namespace app

}  // namespace pixolt
