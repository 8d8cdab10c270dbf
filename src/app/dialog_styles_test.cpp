// Every dialog readable in the darkest and the lightest visual style: each text is drawn on a
// background it contrasts with. The pictures are kept for a look by eye too (PIXOLT_SHOTS_DIR,
// else the test artefacts).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include "app/app_test_fixture.h"
#include "app/gpu_check_dlg.h"
#include "app/user_data_dlg.h"
#include "app/visual_styles.h"
#include "passport/passport_archive.h"
#include "project/commands.h"
#include "project/gpu_report.h"
#include "ui/about_dlg.h"
#include "ui/gpu_status_dlg.h"
#include "ui/new_project_dlg.h"
#include "ui/opencv_passport_dlg.h"
#include "ui/short_report_dlg.h"

namespace pixolt {

namespace {

// WCAG contrast ratio of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    // Undoes the sRGB curve. The formula expects 0 to 1, which is why the channels are read with
    // redF() and not red().
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // Taking the larger luminance first makes the order of the arguments irrelevant. Black on white
  // gives 1.05 / 0.05 = 21, equal colours give 1, and the 0.05 keeps the divisor above zero for
  // black.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Against white, a colour passes up to a luminance of 0.30, since 1.05 / 0.35 = 3.
constexpr double kMinContrast = 3.0;

// Texts of labels, buttons, line edits and item views against what they are drawn on.
void ExpectReadable(QWidget* dialog, const std::string& what) {
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    // QWidget::palette() follows the widget's state, so a disabled label is measured in its
    // disabled colours.
    const QPalette& p = label->palette();
    // The label's own roles are used because a label can be set to draw with others than the
    // defaults. EXPECT rather than ASSERT lets one run report each unreadable text.
    EXPECT_GE(Contrast(p.color(label->foregroundRole()), p.color(label->backgroundRole())), kMinContrast)
        << what << ": label " << label->text().toStdString();
  }
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    // Buttons that carry only an icon have no text to measure.
    if (!button->isVisible() || button->text().isEmpty()) continue;
    const QPalette& p = button->palette();
    EXPECT_GE(Contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button)), kMinContrast)
        << what << ": button " << button->text().toStdString();
  }
  for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
    // Empty edits are measured too, unlike empty labels: the user will type into them.
    if (!edit->isVisible()) continue;
    const QPalette& p = edit->palette();
    EXPECT_GE(Contrast(p.color(QPalette::Text), p.color(QPalette::Base)), kMinContrast) << what << ": edit";
  }
  for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
    if (!view->isVisible() || !view->model()) continue;
    const QPalette& p = view->palette();
    QAbstractItemModel* model = view->model();
    // rowCount() without a parent counts top-level rows, so the children of a tree item are not
    // visited.
    for (int row = 0; row < model->rowCount(); ++row) {
      for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        if (model->data(index).toString().isEmpty()) continue;
        const QVariant fg = model->data(index, Qt::ForegroundRole);
        const QVariant bg = model->data(index, Qt::BackgroundRole);
        // A colour that the model gives for the item wins over the palette, as it does when a
        // standard delegate paints it.
        const QColor text = fg.isValid() ? fg.value<QBrush>().color() : p.color(QPalette::Text);
        // With alternating colours, rows 0, 2, 4 lie on Base and rows 1, 3, 5 on AlternateBase; a
        // background from the model replaces both.
        const QColor base = bg.isValid()                                ? bg.value<QBrush>().color()
                            : (view->alternatingRowColors() && row % 2) ? p.color(QPalette::AlternateBase)
                                                                        : p.color(QPalette::Base);
        EXPECT_GE(Contrast(text, base), kMinContrast)
            << what << ": item " << model->data(index).toString().toStdString();
      }
    }
  }
}

using DialogTest = pixolt::test::AppTest;

// Shows each dialog once per style, saves a picture of it and then measures its texts. The picture
// comes before the checks, so it is there to look at when one of them fails.
TEST_F(DialogTest, EveryDialogIsReadableInTheDarkestAndTheLightestStyle) {
  PrefillProfile();
  support::CreateAppFolders();
  ASSERT_TRUE(pixolt::test::MakeTestPassport().Save(passport::GetPassportArchiveFolder() + "/cam.bcc"));
  project::GpuStatus gpu;
  // Factories rather than finished dialogs: each dialog is built after the style is applied, and
  // anew for the second style. The GPU entry captures gpu by reference, so gpu is declared before
  // the table and outlives the dialogs.
  const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> dialogs[] = {
      {"about",
       [] { return std::make_unique<CAboutDlg>("0.1.0", "Pixolt", "info@example.org", "example.org"); }},
      {"gpu_status", [&] { return std::make_unique<CGpuStatusDlg>(gpu, project::GpuFacts{}); }},
      {"gpu_check", [] { return std::make_unique<CGpuCheckDlg>([] {}); }},
      {"user_data",
       [] {
         return std::make_unique<CUserDataDlg>(project::UserData{"Ada", "Lovelace", "", "", ""});
       }},
      {"new_project", [] { return std::make_unique<CNewProjectDlg>(); }},
      {"passport_editor",
       [] { return std::make_unique<COpenCVPassportDlg>(passport::GetPassportArchiveFolder()); }},
      {"short_report",
       [] {
         auto dlg = std::make_unique<CShortReportDlg>();
         // The lines are filled in before the caller shows the dialog.
         dlg->m_arrLines = {"12 images processed", "Tie Points: 17669", "Mean reprojection error: 0.43 px"};
         return dlg;
       }},
  };
  const std::pair<int, const char*> styles[] = {{project::commands::ID_VIEW_APPLOOK_BLACK, "dark"},
                                                {project::commands::ID_VIEW_APPLOOK_FLAT, "light"}};
  const QString shots = qEnvironmentVariable("PIXOLT_SHOTS_DIR");
  for (const auto& [look, styleName] : styles) {
    // Has to come before make(), so that colours a dialog picks while it is built already belong
    // to this style.
    app::ApplyVisualStyle(look);
    for (const auto& [name, make] : dialogs) {
      std::unique_ptr<QWidget> dialog = make();
      dialog->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
      // Exposure only means that the window is on screen; the extra 50 ms let pending events and
      // paints run before the picture is taken.
      QTest::qWait(50);
      // The about dialog in the black style gives "dialog_about_dark"; the same name marks the
      // failure messages, so a message leads to its picture.
      const std::string shot = std::string("dialog_") + name + "_" + styleName;
      if (shots.isEmpty())
        pixolt::test::SaveScreenshot(dialog.get(), shot);
      else
        dialog->grab().save(shots + "/" + QString::fromStdString(shot) + ".png");
      ExpectReadable(dialog.get(), shot);
      dialog->close();
    }
  }
  // The loop ends on the flat style; this puts the black one back for whatever runs next in the
  // process.
  app::ApplyVisualStyle(project::commands::ID_VIEW_APPLOOK_BLACK);
}

}  // namespace

}  // namespace pixolt
