#pragma once

#include <functional>

class QWidget;

namespace pixolt {

// The two panes of a project window. Each is made in one place, so that the real images pane
// and 3D view replace the stand-ins here and nowhere else.

class CPixoltDoc;

namespace app {

// The 3D view of the document (right pane).
QWidget* CreateProjectView(CPixoltDoc& doc, QWidget* parent);
// Calls `shown` with the view's document when a 3D view made by CreateProjectView is shown for
// the first time; nothing for any other widget.
void OnViewFirstShown(QWidget* view, std::function<void(CPixoltDoc*)> shown);
// The document shown by a 3D view made by CreateProjectView (null for any other widget, or once
// the document has closed).
CPixoltDoc* DocumentOfView(const QWidget* view);
// True while the view's distance-measuring tool is on.
bool IsViewMeasuring(const QWidget* view);

// The images pane of the document (left pane), told about the 3D view beside it.
QWidget* CreateImagesPane(CPixoltDoc& doc, QWidget* view, QWidget* parent);

}  // namespace app

}  // namespace pixolt
