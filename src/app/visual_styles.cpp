/*
 * Turns the id of an application look into a Qt widget style, a display name and a palette, and
 * applies them to the whole application. Ids pass through NormaliseApplicationLook first, so the
 * style and the palette agree on the fallback. ApplyVisualStyle resolves the id once and then uses
 * the resolved one for the palette and for its return value.
 */
#include "app/visual_styles.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "project/commands.h"

namespace pixolt {

namespace app {

namespace {

struct Colours {
  QColor window, base, text, button, highlight;
};

// A full palette from five colours; the shades Qt derives the rest from.
QPalette MakePalette(const Colours& c) {
  QPalette p(c.button, c.window);
  p.setColor(QPalette::Base, c.base);
  // Alternate rows move away from the base in the direction that stays visible: white becomes a
  // grey of about 240, while the dark base (38, 38, 40) gets slightly lighter.
  p.setColor(QPalette::AlternateBase, c.base.lightness() > 128 ? c.base.darker(106) : c.base.lighter(115));
  p.setColor(QPalette::Text, c.text);
  p.setColor(QPalette::WindowText, c.text);
  p.setColor(QPalette::ButtonText, c.text);
  p.setColor(QPalette::ToolTipBase, c.base);
  p.setColor(QPalette::ToolTipText, c.text);
  p.setColor(QPalette::Highlight, c.highlight);
  // Lightness is halfway between the largest and smallest channel: (255, 196, 106) gives 180 and
  // takes black text, (10, 36, 106) gives 58 and takes white.
  p.setColor(QPalette::HighlightedText, c.highlight.lightness() > 150 ? Qt::black : Qt::white);
  p.setColor(QPalette::Link, c.highlight.lightness() > 100 ? c.highlight : c.highlight.lighter(160));
  // Halfway between text and button: readable, plainly not active.
  const QColor disabled((c.text.red() + c.button.red()) / 2, (c.text.green() + c.button.green()) / 2,
                        (c.text.blue() + c.button.blue()) / 2);
  // This has to follow the calls above, because setColor without a group writes the colour into
  // the disabled group too.
  for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

}  // namespace

VisualStyle VisualStyleOf(int look) {
  const int id = project::commands::NormaliseApplicationLook(look);
  QString name;
  for (const auto& style : project::commands::VisualStyleNames())
    if (style.id == id) name = QString(style.name).remove('&');
  // The classic look keeps Qt's plain Windows style; the others share Fusion and differ in colour.
  const QString qtStyle = id == project::commands::ID_VIEW_APPLOOK_CLASSIC ? "Windows" : "Fusion";
  return {id, qtStyle, name};
}

QPalette VisualStylePalette(int look) {
  using namespace project::commands;
  // The id is normalised here as well, so callers may pass a raw one. The default label shares the
  // black palette and covers an id without a case of its own.
  switch (NormaliseApplicationLook(look)) {
    case ID_VIEW_APPLOOK_CLASSIC:
      return MakePalette(
          {QColor(212, 208, 200), Qt::white, Qt::black, QColor(212, 208, 200), QColor(10, 36, 106)});
    case ID_VIEW_APPLOOK_FLAT:
      return MakePalette({QColor(246, 246, 246), Qt::white, QColor(30, 30, 30), QColor(236, 236, 236),
                          QColor(49, 106, 197)});
    case ID_VIEW_APPLOOK_NATIVE: {
      // The desktop's own colours as Qt's default style reads them.
      const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
      // standardPalette returns a copy, so the temporary style can be deleted on return.
      return fusion ? fusion->standardPalette() : QPalette();
    }
    case ID_VIEW_APPLOOK_SOFT:
      return MakePalette({QColor(227, 239, 255), Qt::white, QColor(21, 66, 139), QColor(196, 218, 250),
                          QColor(255, 196, 106)});
    case ID_VIEW_APPLOOK_STUDIO:
      return MakePalette(
          {QColor(238, 237, 229), Qt::white, Qt::black, QColor(226, 224, 212), QColor(49, 106, 197)});
    case ID_VIEW_APPLOOK_BLUE:
      return MakePalette({QColor(191, 219, 255), QColor(241, 246, 253), QColor(21, 66, 139),
                          QColor(213, 229, 250), QColor(255, 208, 120)});
    case ID_VIEW_APPLOOK_SILVER:
      return MakePalette({QColor(208, 212, 221), QColor(245, 246, 248), QColor(40, 40, 48),
                          QColor(226, 229, 234), QColor(255, 208, 120)});
    case ID_VIEW_APPLOOK_AQUA:
      return MakePalette({QColor(196, 218, 226), QColor(240, 247, 249), QColor(16, 60, 76),
                          QColor(214, 232, 238), QColor(36, 150, 180)});
    case ID_VIEW_APPLOOK_BLACK:
    default:
      return MakePalette({QColor(53, 53, 56), QColor(38, 38, 40), QColor(232, 232, 232), QColor(66, 66, 70),
                          QColor(255, 170, 60)});
  }
}

int ApplyVisualStyle(int look) {
  const VisualStyle style = VisualStyleOf(look);
  // An unknown key yields null and leaves the current style in place; otherwise QApplication takes
  // ownership of the new one. The palette is set after the style, since switching styles can reset
  // it.
  if (QStyle* qtStyle = QStyleFactory::create(style.qtStyle)) QApplication::setStyle(qtStyle);
  QApplication::setPalette(VisualStylePalette(style.id));
  return style.id;
}

}  // namespace app

}  // namespace pixolt
