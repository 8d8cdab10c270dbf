#pragma once
// The visual styles 210 to 218: each is a Qt widget style with a palette of its own.

#include <QString>

class QPalette;

namespace pixolt {

namespace app {

struct VisualStyle {
  int id;
  QString qtStyle;  // a key of QStyleFactory
  QString name;     // as the "Visual Styles" menu shows it, without the mnemonic
};

// The style of an id; ids outside 210..218 give the default look (216).
VisualStyle VisualStyleOf(int look);
QPalette VisualStylePalette(int look);
// Sets the application's style and palette. The id actually applied (after the fallback).
int ApplyVisualStyle(int look);

}  // namespace app

}  // namespace pixolt
