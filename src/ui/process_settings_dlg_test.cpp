// The reconstruction settings and the GSD table on screen (needs an X server).

#include "ui/process_settings_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "passport/camera_passport.h"
#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "support/profile.h"
#include "testing/gui_app.h"
#include "testing/test_env.h"

namespace pixolt {

// Walks one dialog from stored profile to OK, then opens a second on the same document without a
// scale. The profile level of 20 exceeds what the camera allows and comes out as 12.
TEST(ProcessSettingsDlg, ShowsTheProfileAndThePreviewAndOkWritesOnlyTheStep) {
  test::EnsureGuiApplication();
  test::ResetIsolatedEnvironment();
  support::WriteUserProfileString("Process", "Step", "15");
  support::WriteUserProfileString("Process", "Level", "20");
  CPixoltDoc doc;
  doc.m_pPassport = std::make_unique<CBCCCameraPassport>(test::MakeTestPassport());
  // A nonzero mean GSD turns the preview on; with step 15 it reads 15 x 0.004 = 0.06.
  doc.m_dMeanGSD = 0.004;
  CProcessSettingsDlg dlg(doc);
  EXPECT_EQ(doc.m_nLevel, 12);  // a 12-megapixel camera
  EXPECT_EQ(dlg.LevelSlider()->maximum(), 12);
  EXPECT_EQ(dlg.StepSlider()->value(), 15);
  EXPECT_EQ(dlg.GsdEdit()->text(), "GSD: 0.06 (C.P. unit)");
  // The dialog is never shown here, so isVisible would be false for both widgets; isHidden tells
  // which one was hidden explicitly.
  EXPECT_TRUE(dlg.GsdInfoButton()->isHidden());
  dlg.StepSlider()->setValue(20);
  EXPECT_EQ(dlg.StepEdit()->text(), "20");
  dlg.OnRestoreDefault();
  EXPECT_EQ(dlg.StepEdit()->text(), "10");
  EXPECT_EQ(support::GetUserProfileString("Process", "Step", ""), "15");  // not before OK
  test::SaveScreenshot(&dlg, "process-settings");
  dlg.accept();
  EXPECT_EQ(doc.m_nStep, 10);
  EXPECT_EQ(support::GetUserProfileString("Process", "Step", ""), "10");

  // Zero means no scale, so the second dialog swaps the preview for the button.
  doc.m_dMeanGSD = 0.0;
  CProcessSettingsDlg unscaled(doc);
  EXPECT_FALSE(unscaled.GsdInfoButton()->isHidden());
  EXPECT_TRUE(unscaled.GsdEdit()->isHidden());
}

}  // namespace pixolt
