#include "view3d/view_input.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace {

TEST(ViewInputTest, CursorTable) {
  struct Case {
    bool shift, ctrl;
    MouseButton button;
    view3d::ViewCursor cursor;
    bool strip;
  } cases[] = {
      {true, true, MouseButton::Left, view3d::ViewCursor::Recentre, true},
      {true, true, MouseButton::None, view3d::ViewCursor::Recentre, true},
      {true, true, MouseButton::Right, view3d::ViewCursor::Recentre, true},
      {false, true, MouseButton::Left, view3d::ViewCursor::Spin, false},
      {false, true, MouseButton::Middle, view3d::ViewCursor::Arrow, false},
      {false, true, MouseButton::None, view3d::ViewCursor::Arrow, false},
      {false, false, MouseButton::Left, view3d::ViewCursor::Rotate, false},
      {true, false, MouseButton::Left, view3d::ViewCursor::Rotate, false},
      {false, false, MouseButton::Middle, view3d::ViewCursor::Pan, false},
      {true, false, MouseButton::Right, view3d::ViewCursor::Zoom, false},
      {false, false, MouseButton::None, view3d::ViewCursor::Arrow, false},
  };
  for (const Case& c : cases) {
    const view3d::MoveCursorRule rule = view3d::CursorForMove(c.shift, c.ctrl, c.button);
    EXPECT_EQ(rule.cursor, c.cursor) << c.shift << c.ctrl << static_cast<int>(c.button);
    EXPECT_EQ(rule.stripButtons, c.strip);
  }
}

TEST(ViewInputTest, SwallowedCharacters) {
  for (char c : std::string("qQeEjJpPfFsSmMwW3")) EXPECT_TRUE(view3d::IsSwallowedChar(c)) << c;
  for (char c : std::string("rRuUaAcCtT12x ")) EXPECT_FALSE(view3d::IsSwallowedChar(c)) << c;
  EXPECT_FALSE(view3d::IsSwallowedChar('\0'));
}

}  // namespace

}  // namespace pixolt
