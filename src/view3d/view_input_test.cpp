/*
 * Checks the view's input rules: the cursor table, the character filter and the wheel zoom. The
 * zoom test compares camera poses before and after through relations that must hold for any
 * factor, so it does not depend on the value of kWheelZoomPerNotch.
 */
#include "view3d/view_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pixolt {

namespace {

// The rows cover the precedence of the keys: Shift with Ctrl wins over the button, Ctrl alone
// changes the left button and hides the middle one's pan cursor, and Shift alone changes nothing.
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
  // The digits 1 and 2 stand here because only 3 is filtered.
  for (char c : std::string("rRuUaAcCtT12x ")) EXPECT_FALSE(view3d::IsSwallowedChar(c)) << c;
  EXPECT_FALSE(view3d::IsSwallowedChar('\0'));
}

}  // namespace

}  // namespace pixolt

namespace pixolt {

namespace {

// The point under the cursor keeps its place on the screen while the wheel zooms.
TEST(ViewInputTest, WheelZoomsAboutTheAnchor) {
  using Vec = std::array<double, 3>;
  const view3d::CameraPose pose{{0, -10, 0}, {0, 0, 0}, 4.0};
  // The anchor lies off the viewing axis, so a zoom about the view centre would fail. One notch in
  // perspective moves the eye from (0, -10, 0) to about (0.33, -8.33, 0.17).
  const Vec anchor{2, 0, 1};
  EXPECT_DOUBLE_EQ(view3d::WheelNotches(120), 1.0);
  EXPECT_DOUBLE_EQ(view3d::WheelNotches(-240), -2.0);
  for (double notches : {1.0, -1.0, 2.5}) {
    const double factor = std::pow(view3d::kWheelZoomPerNotch, notches);
    // Perspective: same viewing direction, the anchor on the same ray from the eye, nearer.
    const view3d::CameraPose p = view3d::ZoomAbout(pose, anchor, notches, false);
    Vec before{}, after{}, dirBefore{}, dirAfter{};
    for (int i = 0; i < 3; ++i) {
      before[i] = anchor[i] - pose.position[i];
      after[i] = anchor[i] - p.position[i];
      dirBefore[i] = pose.focalPoint[i] - pose.position[i];
      dirAfter[i] = p.focalPoint[i] - p.position[i];
    }
    for (int i = 0; i < 3; ++i) {
      // Equality after scaling by the factor proves both that the anchor stays on its ray and that
      // its distance shrinks by exactly that factor.
      EXPECT_NEAR(after[i] * factor, before[i], 1e-9) << notches;
      EXPECT_NEAR(dirAfter[i] * factor, dirBefore[i], 1e-9) << notches;
    }
    // Parallel: the anchor's offset from the view centre shrinks with the scale.
    const view3d::CameraPose q = view3d::ZoomAbout(pose, anchor, notches, true);
    EXPECT_NEAR(q.parallelScale * factor, pose.parallelScale, 1e-9);
    for (int i = 0; i < 3; ++i) {
      // With one notch, x gives 2 / 4 = 0.5 before and about 1.667 / 3.333 = 0.5 after.
      EXPECT_NEAR((anchor[i] - q.focalPoint[i]) / q.parallelScale,
                  (anchor[i] - pose.focalPoint[i]) / pose.parallelScale, 1e-9);
      // Eye and focal point must shift together, or the viewing direction would turn.
      EXPECT_NEAR(q.position[i] - q.focalPoint[i], pose.position[i] - pose.focalPoint[i], 1e-9);
    }
  }
}

}  // namespace

}  // namespace pixolt
