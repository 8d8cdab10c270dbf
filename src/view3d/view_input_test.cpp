#include "view3d/view_input.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace {

TEST(ViewInputTest, CursorTable) {
  struct Case {
    bool shift, ctrl;
    MouseButton button;
    ViewCursor cursor;
    bool strip;
  } cases[] = {
      {true, true, MouseButton::Left, ViewCursor::Recentre, true},
      {true, true, MouseButton::None, ViewCursor::Recentre, true},
      {true, true, MouseButton::Right, ViewCursor::Recentre, true},
      {false, true, MouseButton::Left, ViewCursor::Spin, false},
      {false, true, MouseButton::Middle, ViewCursor::Arrow, false},
      {false, true, MouseButton::None, ViewCursor::Arrow, false},
      {false, false, MouseButton::Left, ViewCursor::Rotate, false},
      {true, false, MouseButton::Left, ViewCursor::Rotate, false},
      {false, false, MouseButton::Middle, ViewCursor::Pan, false},
      {true, false, MouseButton::Right, ViewCursor::Zoom, false},
      {false, false, MouseButton::None, ViewCursor::Arrow, false},
  };
  for (const Case& c : cases) {
    const MoveCursorRule rule = CursorForMove(c.shift, c.ctrl, c.button);
    EXPECT_EQ(rule.cursor, c.cursor) << c.shift << c.ctrl << static_cast<int>(c.button);
    EXPECT_EQ(rule.stripButtons, c.strip);
  }
}

TEST(ViewInputTest, SwallowedCharacters) {
  for (char c : std::string("qQeEjJpPfFsSmMwW3")) EXPECT_TRUE(IsSwallowedChar(c)) << c;
  for (char c : std::string("rRuUaAcCtT12x ")) EXPECT_FALSE(IsSwallowedChar(c)) << c;
  EXPECT_FALSE(IsSwallowedChar('\0'));
}

}  // namespace

}  // namespace pixolt
