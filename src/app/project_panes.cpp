#include "app/project_panes.h"

#include "app/pixolt_app.h"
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
  QObject::connect(view, &CPixoltView::coordinatesChanged,
                   [](const QString& text) { GetDocumentHost().SetStatusText(381, text.toStdString()); });
  // One project is open at a time: a view shown for the first time closes the others.
  QObject::connect(view, &CPixoltView::closeOtherProjectsRequested, [](CPixoltDoc* keep) {
    if (CPixoltApp* app = CPixoltApp::Instance()) {
      app->m_pKeepDoc = keep;
      app->CloseOtherProjects();
    }
  });
  return view;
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
