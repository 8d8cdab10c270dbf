#pragma once
// The program's icons: SVG files in the resource ":/pixolt/icons", drawn sharp at the ribbon's
// small (16) and large (32) sizes alike.

#include <QIcon>
#include <QString>

namespace pixolt {

namespace app {

// Makes the icon resources of the GUI library available (they sit in a static library).
void InitIconResources();
// The icon "name" (e.g. "new"); a null icon for an empty name.
QIcon CommandIcon(const QString& name);
// The program's own icon.
QIcon ApplicationIcon();

}  // namespace app

}  // namespace pixolt
