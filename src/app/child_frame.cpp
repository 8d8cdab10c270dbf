#include "app/child_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QSplitter>

#include "project/pixolt_doc.h"

namespace {
// Until the images pane and the 3D view exist, labelled placeholders hold their places.
QWidget* Placeholder(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setFrameShape(QFrame::StyledPanel);
  return label;
}
}  // namespace

CChildFrame::CChildFrame(std::unique_ptr<CPixoltDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), m_pDoc(std::move(doc)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(m_pDoc->GetTitle()));
  m_pSplitter = new QSplitter(Qt::Horizontal, this);
  m_pSplitter->addWidget(Placeholder(tr("Images"), m_pSplitter));
  m_pSplitter->addWidget(Placeholder(tr("3D view"), m_pSplitter));
  // Images pane one fifth of the width, the 3D view four fifths.
  m_pSplitter->setStretchFactor(0, 1);
  m_pSplitter->setStretchFactor(1, 4);
  m_pSplitter->setSizes({200, 800});
  setWidget(m_pSplitter);
}

CChildFrame::~CChildFrame() {
  if (!m_bClosed && m_pDoc) m_pDoc->OnCloseDocument();
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  if (m_pDoc && m_pDoc->m_bBusy) {
    event->ignore();
    return;
  }
  if (!m_bClosed && m_pDoc) {
    m_bClosed = true;
    m_pDoc->OnCloseDocument();
  }
  QMdiSubWindow::closeEvent(event);
}
