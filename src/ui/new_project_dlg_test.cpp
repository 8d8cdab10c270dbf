// The New Project dialog and the passport editor on screen (needs an X server).

#include "ui/new_project_dlg.h"

#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/pixolt_app.h"
#include "passport/passport_archive.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "project/project_test_fixture.h"
#include "support/app_folders.h"
#include "support/profile_keys.h"
#include "support/system_info.h"
#include "testing/test_env.h"
#include "ui/opencv_passport_dlg.h"

namespace pixolt {

namespace fs = std::filesystem;
namespace keys = support::keys;

namespace {

// The test program shares one QApplication, since Qt allows only one at a time, so this returns
// early once a test has made it. QApplication keeps a reference to argc and the argv pointers for
// its whole life, which is why argc, name and argv are static: as plain locals they would dangle
// after the return.
void EnsureQApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "pixolt_gui_tests";
  static char* argv[] = {name, nullptr};
  // The surface format is set before the application exists, so that every OpenGL widget made
  // later, the VTK view included, starts from the format VTK needs.
  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  new QApplication(argc, argv);  // lives for the whole test program
}

// Screenshots land beside the test program, for people to look at.
fs::path SaveScreenshot(QWidget* widget, const std::string& name) {
  const fs::path folder = fs::path(support::ExecutableFolder()) / "test-artefacts";
  fs::create_directories(folder);
  fs::path file = folder / (name + ".png");
  // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and so do
  // not compile in a function that returns a path.
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(file.string())));
  return file;
}

// Runs `drive` on the first modal dialog of type T that opens, then makes sure it is closed, so
// that a failed expectation never leaves a test waiting on exec().
template <typename T>
void WhenModalOpens(const std::function<void(T*)>& drive) {
  // The timer lives on the heap because this function returns before the dialog opens. Callers arm
  // it first and then make the call that blocks in exec(); the dialog's own event loop delivers
  // the ticks. The callback may therefore capture the test's locals by reference, as the blocking
  // call ends before they do.
  auto* poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, drive] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    // With no modal dialog, or one of another type, the timer keeps running and looks again 20 ms
    // later.
    if (!dialog) return;
    // Stopped before drive runs, because drive may wait and process events; a further tick would
    // then start drive a second time on the same dialog.
    poll->stop();
    // The timer is the sender of the signal being handled, so its deletion is deferred instead of
    // done here.
    poll->deleteLater();
    drive(dialog);
    // A failed ASSERT inside drive leaves only drive, so control still gets here and exec() can
    // end. A dialog that drive has already accepted is hidden, and its result stays as it is.
    if (dialog->isVisible()) dialog->reject();
  });
  poll->start();
}

// Each test starts with one passport, cam.bcc, in the archive and m_start as the last location. A
// scripted prompt replaces the message boxes: it logs what would be shown and gives prepared
// answers, so no test waits for a person.
class NewProjectDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQApplication();
    pixolt::test::ResetIsolatedEnvironment();
    ASSERT_TRUE(support::CreateAppFolders());
    m_prompt = std::make_shared<platform::ScriptedPrompt>();
    // The prompt is set for the whole program, so the former one is kept for TearDown to put back.
    m_previousPrompt = platform::SetPrompt(m_prompt);
    ASSERT_TRUE(pixolt::test::MakeTestPassport().Save(passport::GetPassportArchiveFolder() + "/cam.bcc"));
    support::WriteProfileValue(support::keys::kProjectLastLocation, m_start.str());
  }
  void TearDown() override { platform::SetPrompt(m_previousPrompt); }

  pixolt::test::TempDir m_start;  // where the dialog starts
  pixolt::test::TempDir m_dir;    // where the projects go
  std::shared_ptr<platform::ScriptedPrompt> m_prompt;
  std::shared_ptr<platform::Prompt> m_previousPrompt;
};

TEST_F(NewProjectDlgTest, NewCommandCreatesTheProjectChosenInTheDialog) {
  // User data and GPU results are stored before InitInstance, so they are in place when the
  // application starts.
  ASSERT_EQ(project::SubmitUserData({"Ada", "Lovelace", "ada@example.org", "", ""}), std::nullopt);
  support::WriteProfileValue(support::keys::kGpuTested, "1");
  support::WriteProfileValue(support::keys::kGpuSupported, "0");
  CPixoltApp::Options options;
  options.qtPrompt = false;
  options.checkGpuAfterStart = false;
  CPixoltApp app({"pixolt"}, options);
  ASSERT_TRUE(app.InitInstance());

  bool driven = false;
  // Armed before OnFileNew, which does not return until the dialog is closed. The flag driven
  // proves that the checks ran; without it, a dialog that never opened would go unnoticed.
  WhenModalOpens<CNewProjectDlg>([&](CNewProjectDlg* dlg) {
    driven = true;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    EXPECT_EQ(dlg->LocationEdit()->text().toStdString(), m_start.str());
    EXPECT_TRUE(dlg->LocationEdit()->isReadOnly());
    EXPECT_EQ(dlg->FolderModel()->filePath(dlg->FolderTree()->currentIndex()).toStdString(), m_start.str());
    EXPECT_FALSE(dlg->OKButton()->isEnabled());
    EXPECT_FALSE(dlg->DeleteButton()->isEnabled());

    ASSERT_TRUE(dlg->SelectFolder(m_dir.str()));
    EXPECT_EQ(dlg->LocationEdit()->text().toStdString(), m_dir.str());
    QTest::keyClicks(dlg->NameEdit(), "Site A");
    EXPECT_FALSE(dlg->OKButton()->isEnabled());  // no passport yet
    ASSERT_EQ(dlg->PassportList()->count(), 1);
    EXPECT_EQ(dlg->PassportList()->itemText(0), "cam.bcc");
    dlg->PassportList()->setCurrentIndex(0);
    EXPECT_TRUE(dlg->OKButton()->isEnabled());
    EXPECT_TRUE(dlg->DeleteButton()->isEnabled());
    EXPECT_TRUE(dlg->InfoButton()->isEnabled());

    QTest::mouseClick(dlg->InfoButton(), Qt::LeftButton);
    ASSERT_EQ(m_prompt->log.size(), 1u);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // text starts with this line.
    EXPECT_EQ(m_prompt->log[0].text.rfind("Camera Model: TestCam\n", 0), 0u) << m_prompt->log[0].text;
    // Emptied so that the check after the OK click sees only messages raised by that click.
    m_prompt->log.clear();

    QTest::qWait(200);  // let the folder tree fill in before the picture
    SaveScreenshot(dlg, "new_project_dialog");
    QTest::mouseClick(dlg->OKButton(), Qt::LeftButton);
    EXPECT_TRUE(m_prompt->log.empty());
  });
  app.OnFileNew();
  EXPECT_TRUE(driven);

  // The project name is used twice: location/Site A is the folder and Site A.pxo the file in it.
  // The chosen passport is expected beside it.
  const fs::path folder = m_dir / "Site A";
  const auto children = app.GetMainFrame()->GetChildFrames();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->GetDocument()->GetPathName(), (folder / "Site A.pxo").string());
  EXPECT_TRUE(fs::is_regular_file(folder / "Site A.pxo"));
  EXPECT_TRUE(fs::is_regular_file(folder / "cam.bcc"));
  EXPECT_EQ(support::GetProfileValue(support::keys::kProjectLastLocation), m_dir.str());
  EXPECT_EQ(support::GetProfileValue(support::keys::kProjectLastPassport), "0");
  QTest::qWait(100);
  SaveScreenshot(app.GetMainFrame(), "new_project_created");
  app.ExitInstance();
}

TEST_F(NewProjectDlgTest, RefusedOKKeepsTheDialogOpen) {
  // Made in m_start, where the dialog begins, so the typed name collides without selecting another
  // folder.
  fs::create_directory(m_start / "Taken");
  CNewProjectDlg dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::keyClicks(dlg.NameEdit(), "Taken");
  dlg.PassportList()->setCurrentIndex(0);
  dlg.MicroProjectBox()->setChecked(true);
  EXPECT_TRUE(dlg.Rules().MicroProject());
  QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(m_prompt->Saw(
      "Selected location already contains a folder with the same project name.\nChange project name."));

  // Deleting the passport empties the list and disables everything.
  m_prompt->answers = {true};
  // The answer is queued before this click because the deletion asks for confirmation while the
  // click is being handled.
  QTest::mouseClick(dlg.DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.PassportList()->count(), 0);
  EXPECT_FALSE(dlg.OKButton()->isEnabled());
  EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
  EXPECT_FALSE(dlg.InfoButton()->isEnabled());
  EXPECT_FALSE(fs::exists(passport::GetPassportArchiveFolder() + "/cam.bcc"));
}

TEST_F(NewProjectDlgTest, ImportOffersThePassportKindsAndSelectsTheImportedFile) {
  // The upper-case extension is deliberate: the archive entry is expected in lower case,
  // other.cvc.
  const fs::path source = m_dir / "Other.CVC";
  CCVCCameraPassport cvc;
  cvc.m_nWidth = 100;
  cvc.m_nHeight = 80;
  cvc.m_dPixelSize = 0.01;
  cvc.m_dFocal = 1.0;
  ASSERT_TRUE(cvc.Save(source.string()));
  CNewProjectDlg dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

  bool driven = false;
  WhenModalOpens<QFileDialog>([&](QFileDialog* files) {
    driven = true;
    // These object names belong to Qt's own file dialog; a native one has no such child widgets.
    auto* types = files->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    EXPECT_EQ(shown, QStringList({"CVC Camera Passport (*.cvc)", "CVCC Cypted Camera Passport (*.cvcc)",
                                  "BCC Camera Passport (*.bcc)", "Camera Passport (*.cvc;*.cvcc;*.bcc)"}));
    // Typed as the user would: selectFile() leaves the name field alone while it has the focus,
    // which depends on the window manager's timing.
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(source.string()));
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual and still runs the file dialog's version.
    static_cast<QDialog*>(files)->accept();  // as the Open button does
  });
  QTest::mouseClick(dlg.ImportButton(), Qt::LeftButton);
  EXPECT_TRUE(driven);
  EXPECT_TRUE(m_prompt->log.empty());
  EXPECT_EQ(dlg.PassportList()->currentText(), "other.cvc");
  EXPECT_EQ(dlg.PassportList()->count(), 2);
  EXPECT_TRUE(fs::is_regular_file(passport::GetPassportArchiveFolder() + "/other.cvc"));
}

TEST_F(NewProjectDlgTest, PassportEditorStoresAndTheDialogSelectsIt) {
  CNewProjectDlg dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::keyClicks(dlg.NameEdit(), "Site B");

  bool driven = false;
  WhenModalOpens<COpenCVPassportDlg>([&](COpenCVPassportDlg* editor) {
    driven = true;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_EQ(editor->windowTitle(), "Select your Passport");
    QTableWidget* table = editor->Table();
    ASSERT_EQ(table->rowCount(), 15);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "values (double click to edit)");
    EXPECT_EQ(table->item(0, 1)->text(), "<new camera passport>");
    // Row shades come from the visual style (no fixed white rows under light text).
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_EQ(table->item(1, 0)->background().style(), Qt::NoBrush);
    EXPECT_FALSE(table->item(3, 0)->flags() & Qt::ItemIsEditable);
    // One pixel of tolerance covers odd widths: half of 401 is 200.5, but a column is 200 or 201
    // wide.
    EXPECT_NEAR(table->columnWidth(0), table->viewport()->width() / 2.0, 1);

    // The camera model is typed in place after a double click.
    const QRect cell = table->visualItemRect(table->item(0, 1));
    // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to the
    // table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QWidget* cellEditor = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(cellEditor), nullptr);
    // Selects the placeholder text so that typing replaces it instead of adding to it.
    qobject_cast<QLineEdit*>(cellEditor)->selectAll();
    QTest::keyClicks(cellEditor, "Nikon D800");
    const char* values[] = {nullptr, "77", "L1",   "4000", "0.0049", "0.1",  "0",         "0",
                            "0",     "0",  "7360", "4912", "3680",   "2456", "05-06-2013"};
    // Starts at 1 because row 0, the camera model, was typed by hand; its entry in values is null
    // and must not be read.
    for (int row = 1; row < 15; ++row) table->item(row, 1)->setText(values[row]);
    SaveScreenshot(editor, "opencv_passport_editor");

    // A refused value keeps the editor open with its message.
    table->item(4, 1)->setText("2");
    QTest::mouseClick(editor->SelectButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(m_prompt->Saw("Invalid pixel size!"));
    // The model was typed without pressing Enter, yet it must have reached the table and survived
    // the refusal.
    EXPECT_EQ(table->item(0, 1)->text(), "Nikon D800");
    table->item(4, 1)->setText("0.0049");
    QTest::mouseClick(editor->SelectButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
  });
  QTest::mouseClick(dlg.CreateFromOpenCVButton(), Qt::LeftButton);
  EXPECT_TRUE(driven);

  // The file name joins rows 0, 1, 2 and 14 with hyphens, the space dropped from the model: Nikon
  // D800, 77, L1 and 05-06-2013.
  EXPECT_TRUE(fs::is_regular_file(passport::GetPassportArchiveFolder() + "/NikonD800-77-L1-05-06-2013.bcc"));
  EXPECT_EQ(dlg.PassportList()->currentText(), "NikonD800-77-L1-05-06-2013.bcc");
  EXPECT_TRUE(dlg.InfoButton()->isEnabled());
  EXPECT_TRUE(dlg.OKButton()->isEnabled());
  QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.Result().passportEntry, "NikonD800-77-L1-05-06-2013.bcc");
  // No folder was selected in this test, so the project lands in the starting location.
  EXPECT_TRUE(fs::is_directory(m_start / "Site B"));
}

}  // namespace

}  // namespace pixolt
