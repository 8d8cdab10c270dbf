/*
 * Ties one project document to one MDI window and the two panes that show it. A close request goes
 * through closeEvent, which refuses while the document is busy, then asks through ConfirmClose,
 * then closes the document. The destructor covers a window destroyed without that path, and
 * m_bClosed keeps the two from closing the document twice.
 */
#include "app/child_frame.h"

#include <QCloseEvent>
#include <QSplitter>

#include "app/project_panes.h"
#include "project/pixolt_doc.h"
#include "project/unsaved_changes.h"

namespace pixolt {

CChildFrame::CChildFrame(std::unique_ptr<CPixoltDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), m_pDoc(std::move(doc)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(m_pDoc->GetTitle()));
  m_pSplitter = new QSplitter(Qt::Horizontal, this);
  m_pSplitter->setObjectName("ProjectSplitter");
  // Created first because the images pane is given it, but added second, since GetView reads
  // widget(1).
  QWidget* view = app::CreateProjectView(*m_pDoc, nullptr);
  m_pSplitter->addWidget(app::CreateImagesPane(*m_pDoc, view, m_pSplitter));
  m_pSplitter->addWidget(view);
  m_pSplitter->setStretchFactor(0, 1);
  m_pSplitter->setStretchFactor(1, 4);
  m_pSplitter->setChildrenCollapsible(false);
  setWidget(m_pSplitter);
}

CChildFrame::~CChildFrame() {
  // The panes show the document: they go first.
  delete m_pSplitter;
  // From here on GetView and GetImagesPane return null instead of a deleted pane.
  m_pSplitter = nullptr;
  if (!m_bClosed && m_pDoc) m_pDoc->OnCloseDocument();
}

QWidget* CChildFrame::GetImagesPane() const {
  return m_pSplitter ? m_pSplitter->widget(0) : nullptr;
}

QWidget* CChildFrame::GetView() const {
  return m_pSplitter ? m_pSplitter->widget(1) : nullptr;
}

CPixoltDoc* CChildFrame::GetViewDocument() const {
  return app::DocumentOfView(GetView());
}

bool CChildFrame::IsMeasuring() const {
  return app::IsViewMeasuring(GetView());
}

bool CChildFrame::ConfirmClose() {
  // Only a yes is kept, so after a refusal the next close asks again.
  if (!m_bClosed && m_pDoc && !m_bCloseConfirmed) m_bCloseConfirmed = project::ConfirmClose(*m_pDoc);
  return m_bClosed || !m_pDoc || m_bCloseConfirmed;
}

void CChildFrame::showEvent(QShowEvent* event) {
  QMdiSubWindow::showEvent(event);
  // Later shows keep the splitter where the user left it.
  if (m_bSized || width() <= 0) return;
  // One fifth of the client width for the images, the rest for the 3D view.
  m_bSized = true;
  const int total = m_pSplitter->width();
  // A width of 1003 gives 200 and 803, so the rounding loses no pixel.
  m_pSplitter->setSizes({total / 5, total - total / 5});
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  if (m_pDoc && m_pDoc->m_bBusy) {
    event->ignore();
    return;
  }
  // Unsaved changes: Yes saves, No drops them, Cancel keeps the project open.
  if (!ConfirmClose()) {
    event->ignore();
    return;
  }
  if (!m_bClosed && m_pDoc) {
    m_bClosed = true;
    m_pDoc->OnCloseDocument();
  }
  QMdiSubWindow::closeEvent(event);
}

}  // namespace pixolt
