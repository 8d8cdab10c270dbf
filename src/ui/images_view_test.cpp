// The images pane and the floating preview in a real X server: lazy thumbnails, state stripes,
// glyph colours of the selection, exclude and restore, the preview with its caption, stepping
// and zoom, and the Add Images command through its file dialog.

#include "ui/images_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include <filesystem>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <exiv2/exiv2.hpp>

#include "geometry/vtp_io.h"
#include "platform/prompt.h"
#include "process/status_progress.h"
#include "project/commands.h"
#include "project/import_test_util.h"
#include "project/pixolt_doc.h"
#include "testing/gui_app.h"
#include "testing/test_env.h"
#include "ui/image_preview_dlg.h"
#include "ui/image_preview_wnd.h"
#include "view3d/model_display_rules.h"
#include "view3d/scene.h"
#include "view3d/view3d_test_fixture.h"
#include "view3d/vtk_model.h"
#include "view3d/widgets/pixolt_view.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::DrawPhotograph;

namespace {

// Rounds each channel from 0..1 to 0..255 and puts red in the low byte, then green, then blue.
// Yellow (1, 1, 0) becomes 255 | 255 << 8 = 65535. Rounding matters because a channel stored as
// 10/255 could otherwise come back as 9 and miss the constant it is compared with.
unsigned PackColor(const double* rgb) {
  return unsigned(std::lround(rgb[0] * 255)) | (unsigned(std::lround(rgb[1] * 255)) << 8) |
         (unsigned(std::lround(rgb[2] * 255)) << 16);
}

// Writes the tags into the file on disk; setExifData alone changes just the image in memory. The
// values reappear word for word in the caption that the double-click test expects, so change both
// together.
void AddExif(const std::string& photo) {
  auto image = Exiv2::ImageFactory::open(photo);
  Exiv2::ExifData exif;
  exif["Exif.Image.Model"] = "Pixolt Test Camera";
  exif["Exif.Photo.DateTimeOriginal"] = "2024:06:01 10:00:00";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 500);
  exif["Exif.Photo.FNumber"] = Exiv2::URational(8, 1);
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(200);
  exif["Exif.Photo.FocalLength"] = Exiv2::URational(8, 1);
  image->setExifData(exif);
  image->writeMetadata();
}

// A project of 12 photographs: 0..7 oriented (cameras 15 above a coloured cloud looking down),
// 2 and 3 reconstructed, 5 excluded; the first carries EXIF data.
class ImagesViewTest : public ::testing::Test {
 protected:
  // The fixture needs at least ten: indices 0 to 7 get an orientation, while 8 and 9 serve as
  // images that were merely imported.
  static constexpr int kImages = 12;

  // The scripted prompt goes in before the project is made, so a message raised during the import
  // or later reaches it and not a real message box. The prompt it replaces is kept for TearDown.
  void SetUp() override {
    pixolt::test::EnsureGuiApplication();
    pixolt::test::ResetIsolatedEnvironment();
    prompt = std::make_shared<platform::ScriptedPrompt>();
    previousPrompt = platform::SetPrompt(prompt);
    project = MakeProject();
  }
  // The order matters. The preview outlives its own closing, so it is deleted by hand (a null
  // instance is harmless). The window goes before the document because its pane and view hold
  // pointers to that document.
  void TearDown() override {
    delete CFloatingImagePreviewDlg::Instance();
    window.reset();
    doc.reset();
    platform::SetPrompt(previousPrompt);
  }

  // Builds the project with a document of its own, saves it and returns just the path. Tests
  // therefore start from what was read back from disk, not from objects left in memory.
  std::string MakeProject() {
    auto maker = pixolt::test::MakeProject(dir / "site", pixolt::test::IdealPassport(640, 480));
    EXPECT_TRUE(maker);
    for (int i = 0; i < kImages; ++i) {
      cv::Mat photo = DrawPhotograph(640, 480, i);
      cv::putText(photo, std::to_string(i), {40, 420}, cv::FONT_HERSHEY_SIMPLEX, 5, cv::Scalar(255, 255, 255),
                  12);
      char name[32];
      std::snprintf(name, sizeof(name), "DSC_%02d.jpg", i);
      const std::string file = pixolt::test::WritePhotograph(dir / "photos" / name, photo);
      // The tags have to be in the file before AddImage takes it into the project.
      if (i == 0) AddExif(file);
      EXPECT_TRUE(maker->AddImage(file));
    }
    // Images 8 to 11 are left without an orientation, so they have no state to show in a stripe.
    for (int i = 0; i < 8; ++i) {
      CPixoltImage& image = maker->m_arrImages[i];
      image.m_bOriented = 1;
      image.m_pOrientation = std::make_unique<COrientation>(1);
      // Two rows of four stations at height 15. For i = 5 this gives x = 1.5 + 2.3 * 1 = 3.8 and y
      // = 2.0 + 5.0 * 1 = 7.0; the integer division i / 4 picks the row.
      image.m_pOrientation->SetN(
          geometry::Point3(1.5 + 2.3 * (i % 4), 2.0 + 5.0 * static_cast<int>(i / 4), 15));
      // A separate copy, so a later change to one orientation does not reach the other.
      image.m_pOrientationT = std::make_unique<COrientation>(*image.m_pOrientation);
    }
    // Image 5 is oriented as well as excluded, which lets the stripe test show that the excluded
    // colour wins.
    maker->m_arrImages[5].m_bExcluded = 1;
    fs::create_directories(dir / "site" / "models");
    // The files are empty: their names are enough for the pane to count the image as
    // reconstructed, for example model_002_dsc_02-001.vtp for image 2. The fixed zeros in the name
    // suit one-digit indices.
    for (int i : {2, 3})
      pixolt::test::WriteFile(
          dir / "site" / "models" /
              ("model_00" + std::to_string(i) + "_dsc_0" + std::to_string(i) + "-001.vtp"),
          "");
    EXPECT_TRUE(maker->DoFileSave());
    EXPECT_TRUE(
        pixolt::test::WriteCloud(pixolt::test::MakeGridCloud(120, 0, 2), maker->GetTargetModelPath()));
    return maker->GetPathName();
  }

  // The project window's two panes in a splitter, the pane `paneWidth` wide.
  void Open(int width, int height, int paneWidth) {
    // ASSERT macros return from the function they stand in, which must therefore be void; the pane
    // and the view are left in members for the test to use.
    doc = std::make_unique<CPixoltDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(project));
    window = std::make_unique<QSplitter>(Qt::Horizontal);
    auto* view = new CPixoltView(doc.get());
    pane = CImagesView::Create(*doc, view, window.get());
    window->addWidget(pane);
    window->addWidget(view);
    window->resize(width, height);
    // The pane's width decides the thumbnail size and with it how many rows fit, so the tests
    // choose it explicitly.
    window->setSizes({paneWidth, width - paneWidth});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(700);  // the view settles, the list paints its first rows
    // The local variable hides the member of the same name, hence the explicit this.
    this->view = view;
  }

  // The colour in the middle of an item's state stripe, as drawn on screen.
  QColor StripePixel(const QImage& list, int item) {
    // visualRect answers in viewport coordinates, but the grabbed picture covers the whole list
    // with its header. The offset adds the height above the viewport. The item must be scrolled
    // into view, or the point falls outside the picture.
    const QRect rect = pane->GetList()->visualRect(pane->GetList()->model()->index(item, 0));
    const int offset = pane->GetList()->viewport()->mapTo(pane->GetList(), QPoint(0, 0)).y();
    const project::ThumbnailSize size = pane->GetThumbnailSize();
    // The thumbnail is centred in its row and the stripe runs along its right edge, so the sample
    // lies 3 pixels inside that edge. With a row 240 wide starting at 0 and a thumbnail 200 wide,
    // x = 20 + 200 - 3 = 217.
    const int right = rect.left() + (rect.width() - size.width) / 2 + size.width - 3;
    return list.pixelColor(right, offset + rect.top() + 4 + size.height / 2);
  }

  // Looks the glyph up by the image's name. Without a glyph the result is 0, which matches neither
  // the orange nor the yellow the tests compare with, so a missing glyph fails the test.
  unsigned GlyphColour(int image) {
    CVTKModel* glyph = doc->FindModel(doc->m_arrImages[image].GetName());
    return glyph ? PackColor(glyph->GetActor()->GetProperty()->GetColor()) : 0;
  }

  // Declared first and so destroyed last: the files stay until the other members are gone.
  pixolt::test::TempDir dir;
  std::string project;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<platform::Prompt> previousPrompt;
  std::unique_ptr<CPixoltDoc> doc;
  std::unique_ptr<QSplitter> window;
  // Both panes belong to the splitter, which deletes them; these pointers are valid until TearDown
  // resets the window.
  CImagesView* pane = nullptr;
  CPixoltView* view = nullptr;
};

TEST_F(ImagesViewTest, ThumbnailsAreMadeOnlyForTheRowsShown) {
  Open(900, 420, 200);
  const int rows = pane->GetList()->model()->rowCount();
  ASSERT_EQ(rows, kImages);
  const project::ThumbnailSize size = pane->GetThumbnailSize();
  // A pane 200 wide gives round(0.85 * 200) = 170 for the width and 170 / 1.333 = 127.5, cut to
  // 127, for the height.
  EXPECT_EQ(size.width, static_cast<int>(std::lround(0.85 * pane->width())));
  EXPECT_EQ(size.height, static_cast<int>(size.width / (640.0 / 480.0)));
  const int produced = pane->GetThumbnails().Produced();
  // A range and not an exact number, because header, title and margin heights depend on the style.
  // With thumbnails about 127 high, a window 420 high holds roughly three rows.
  EXPECT_GE(produced, 2);
  EXPECT_LE(produced, 4) << "only the rows on screen (and none after them)";
  // Scrolling to the end makes the rest.
  pane->GetList()->scrollToBottom();
  // Thumbnails are made after the list has painted, so the event loop has to run first. Asking for
  // the last row also makes the missing ones before it, which is why the count reaches twelve
  // although rows in between may never have been painted.
  QTest::qWait(200);
  EXPECT_EQ(pane->GetThumbnails().Produced(), kImages);
}

TEST_F(ImagesViewTest, ProjectOfTwelveImagesWithStripesAndSelectedGlyph) {
  Open(1280, 800, 260);
  pane->GetList()->setFocus();
  pane->GetList()->selectionModel()->select(pane->GetList()->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Lets the list and the 3D view handle the selection before colours are read and the screenshot
  // is taken.
  QTest::qWait(300);
  EXPECT_EQ(GlyphColour(1), view3d::kColorOrange);
  EXPECT_EQ(GlyphColour(0), view3d::kColorYellow);
  EXPECT_EQ(GlyphColour(4), view3d::kColorYellow);

  // Grabbed from the list itself and not its viewport, as StripePixel allows for the header.
  const QImage list = pane->GetList()->grab().toImage();
  // Rows 0..3 are on screen: 0 and 1 oriented (yellow), 2 and 3 reconstructed (green).
  for (int item : {0, 1}) EXPECT_EQ(StripePixel(list, item), QColor(255, 255, 0)) << item;
  for (int item : {2, 3}) EXPECT_EQ(StripePixel(list, item), QColor(10, 255, 10)) << item;
  pixolt::test::SaveScreenshot(window.get(), "images_pane_12_images");

  // Further down: 5 excluded (red), 8 only imported (no stripe: the thumbnail's own pixels).
  pane->GetList()->scrollTo(pane->GetList()->model()->index(5, 0), QAbstractItemView::PositionAtTop);
  // Four rows fit at this window size, so with row 5 at the top row 8 is on screen too and both
  // can be sampled from one picture.
  QTest::qWait(200);
  const QImage lower = pane->GetList()->grab().toImage();
  EXPECT_EQ(StripePixel(lower, 5), QColor(240, 10, 15));
  // The exact colour depends on the drawn photograph, so the check is that it equals none of the
  // three stripe colours.
  const QColor plain = StripePixel(lower, 8);
  EXPECT_FALSE(plain == QColor(240, 10, 15) || plain == QColor(255, 255, 0) || plain == QColor(10, 255, 10))
      << plain.name().toStdString();

  // A glyph picked in the 3D view selects its image here.
  pane->SelectImage(6);
  EXPECT_EQ(pane->SelectedItems(), std::vector<int>{6});
  EXPECT_EQ(GlyphColour(6), view3d::kColorOrange);
  EXPECT_EQ(GlyphColour(1), view3d::kColorYellow);
  // Clearing the selection has to give the glyph its ordinary colour back as well as empty the
  // list.
  pane->SelectImage(-1);
  EXPECT_TRUE(pane->SelectedItems().empty());
  EXPECT_EQ(GlyphColour(6), view3d::kColorYellow);
}

TEST_F(ImagesViewTest, ExcludingFromTheContextMenuSavesAndHidesTheGlyph) {
  Open(1000, 700, 220);
  pane->GetList()->selectionModel()->select(pane->GetList()->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Select without Clear adds row 4 to the selection, so the command has two images to work on.
  pane->GetList()->selectionModel()->select(pane->GetList()->model()->index(4, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(GlyphColour(1), view3d::kColorOrange);
  QMenu* menu = pane->CreateContextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Exclude images from reconstruction");
  EXPECT_EQ(menu->actions()[1]->text(), "Restore selected Images");
  // The action is found by its object name, which carries the command number. trigger() runs the
  // handler before it returns, so the menu can be deleted straight away.
  menu->findChild<QAction*>("Command32881")->trigger();
  delete menu;

  EXPECT_EQ(doc->m_arrImages[1].m_bExcluded, 1);
  // The glyph is hidden but not removed: the model is still found in the document, and restoring
  // makes it visible again.
  EXPECT_EQ(doc->FindModel(doc->m_arrImages[1].GetName())->GetActor()->GetVisibility(), 0);
  EXPECT_EQ(doc->FindModel(doc->m_arrImages[0].GetName())->GetActor()->GetVisibility(), 1);
  // Image 4 drops out of the selection here, and the restore further down depends on that.
  EXPECT_EQ(pane->SelectedItems(), std::vector<int>{1});  // the selection is kept (its first item)
  QTest::qWait(100);
  EXPECT_EQ(StripePixel(pane->GetList()->grab().toImage(), 1), QColor(240, 10, 15));
  {
    // A second document reads the project from disk. The test never saves, so these flags prove
    // that the command did. The block closes this document before the next command writes the
    // project again.
    CPixoltDoc saved;
    ASSERT_TRUE(saved.OnOpenDocument(project));
    EXPECT_EQ(saved.m_arrImages[1].m_bExcluded, 1);
    EXPECT_EQ(saved.m_arrImages[4].m_bExcluded, 1);
  }

  // Only image 1 is still selected, so it is restored while image 4 stays excluded, both in memory
  // and in the saved file.
  QMenu* again = pane->CreateContextMenu();
  again->findChild<QAction*>("Command32880")->trigger();
  delete again;
  EXPECT_EQ(doc->m_arrImages[1].m_bExcluded, 0);
  EXPECT_EQ(doc->FindModel(doc->m_arrImages[1].GetName())->GetActor()->GetVisibility(), 1);
  CPixoltDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(project));
  EXPECT_EQ(saved.m_arrImages[1].m_bExcluded, 0);
  EXPECT_EQ(saved.m_arrImages[4].m_bExcluded, 1);
}

TEST_F(ImagesViewTest, DoubleClickOpensThePreviewAndLooksThroughTheImage) {
  Open(1200, 800, 240);
  QTreeView* list = pane->GetList();
  const QRect first = list->visualRect(list->model()->index(0, 0));
  // A double click as the system delivers it: press and release, then the double click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  QTest::qWait(300);
  CFloatingImagePreviewDlg* preview = CFloatingImagePreviewDlg::Instance();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->isVisible());
  // The title is built from the image's lower-case name, whereas the caption below gives the file
  // name as it is on disk.
  EXPECT_EQ(preview->windowTitle(), "dsc_00.tif");
  EXPECT_EQ(preview->GetCaption()->toPlainText().toStdString(),
            "File name: DSC_00.jpg, Resolution: 640 x 480\nShot Time: 2024:06:01 10:00:00, Camera model: "
            "Pixolt Test "
            "Camera\nExposure time: 1/500 s, ISO: 200, Aperture: F8, Focal Lenght: 8.0 mm");
  EXPECT_FALSE(preview->GetPicture()->GetImage().isNull());
  // Looking through image 0 puts the camera at its station from MakeProject: x = 1.5 + 2.3 * 0 and
  // z = 15.
  double position[3];
  doc->GetScene().GetRenderer()->GetActiveCamera()->GetPosition(position);
  EXPECT_NEAR(position[0], 1.5, 1e-9);
  EXPECT_NEAR(position[2], 15.0, 1e-9);
  pixolt::test::SaveScreenshot(preview, "image_preview");

  // Selecting one image shows it; an image without EXIF data gets the resolution caption.
  list->selectionModel()->select(list->model()->index(9, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // No double click is needed any more: while the preview is open, a changed selection is enough
  // to change its picture.
  EXPECT_EQ(preview->GetImagePath(), doc->m_arrImages[9].GetPath());
  EXPECT_EQ(preview->GetCaption()->toPlainText().toStdString(),
            "File name: dsc_09, Resolution: 640x480 (pix)\t(no exif data found)");

  // Stepping: down is the next image and wraps from the last to the first; up the previous.
  pane->SelectImage(kImages - 1);
  // SelectImage reaches the preview by the same route as a selection made in the list.
  EXPECT_EQ(preview->GetImagePath(), doc->m_arrImages[kImages - 1].GetPath());
  // From 11 the next image is 0, and the selection in the list moves along with the preview.
  preview->GetDownButton()->click();
  EXPECT_EQ(preview->GetImagePath(), doc->m_arrImages[0].GetPath());
  EXPECT_EQ(pane->SelectedItems(), std::vector<int>{0});
  preview->GetUpButton()->click();
  EXPECT_EQ(preview->GetImagePath(), doc->m_arrImages[kImages - 1].GetPath());
  EXPECT_EQ(pane->SelectedItems(), std::vector<int>{kImages - 1});
  preview->GetUpButton()->click();
  EXPECT_EQ(pane->SelectedItems(), std::vector<int>{kImages - 2});

  // Closing only hides the window.
  preview->close();
  EXPECT_FALSE(preview->isVisible());
  // The same window is kept for the next use, which is why TearDown has to delete it.
  EXPECT_EQ(CFloatingImagePreviewDlg::Instance(), preview);
}

TEST_F(ImagesViewTest, PreviewZoomWindowShowsAPartAndItsFadingText) {
  Open(1000, 700, 220);
  pane->OpenPreview(3);
  CFloatingImagePreviewDlg* preview = CFloatingImagePreviewDlg::Instance();
  ASSERT_TRUE(preview && preview->isVisible());
  QTest::qWait(200);
  CPreviewWnd* picture = preview->GetPicture();
  // Clicks are placed by fractions of the rectangle the picture is drawn in, so they hit the same
  // image points whatever the window's shape.
  const QRectF target = picture->GetTargetRect();
  ASSERT_FALSE(target.isEmpty());
  const QPoint a = (target.topLeft() + QPointF(target.width() * 0.25, target.height() * 0.25)).toPoint();
  const QPoint b = (target.topLeft() + QPointF(target.width() * 0.5, target.height() * 0.5)).toPoint();
  // The first click just stores a corner; the second one, at the opposite corner, does the zoom.
  QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, a);
  EXPECT_TRUE(picture->HasPendingCorner());
  QTest::mouseMove(picture, b);
  QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, b);
  EXPECT_FALSE(picture->HasPendingCorner());
  const QImage& image = picture->GetImage();
  // The corners at 0.25 and 0.5 enclose a quarter of the width, hence "Zoom 4x". The 2 % tolerance
  // covers rounding the corners to whole screen pixels.
  EXPECT_NEAR(picture->GetShownPart().width(), image.width() * 0.25, image.width() * 0.02);
  EXPECT_EQ(picture->GetZoomText(), "Zoom 4x");
  // Read before any waiting, while the text still has its full level; from here it fades to 0.
  EXPECT_EQ(picture->GetZoomTextLevel(), 250);
  pixolt::test::SaveScreenshot(preview, "image_preview_zoom");
  QTest::qWait(100);
  EXPECT_LT(picture->GetZoomTextLevel(), 250);
  EXPECT_TRUE(QTest::qWaitFor([picture] { return picture->GetZoomTextLevel() == 0; }, 5000));
  // A right click returns to the whole image.
  QTest::mouseClick(picture, Qt::RightButton, Qt::NoModifier, a);
  EXPECT_EQ(picture->GetShownPart(), QRectF(0, 0, image.width(), image.height()));

  // The wheel zooms about the image point under the cursor, and back out to the whole image.
  const QPointF under = picture->ToImage(b);
  auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(b), QPointF(picture->mapToGlobal(b)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(picture, &event);
  };
  // A wheel notch is 120 units, so 240 is two notches. Each enlarges by 1.2, leaving 1 / 1.44 of
  // the width: about 444 of 640 pixels.
  wheel(240);
  EXPECT_NEAR(picture->GetShownPart().width(), image.width() / 1.44, image.width() * 0.01);
  const QPointF still = picture->ToImage(b);
  EXPECT_NEAR(still.x(), under.x(), 1.0);
  EXPECT_NEAR(still.y(), under.y(), 1.0);
  // Four notches out after two in would go past the whole image; the shown part stops at its full
  // size.
  wheel(-480);
  EXPECT_EQ(picture->GetShownPart(), QRectF(0, 0, image.width(), image.height()));
}

TEST_F(ImagesViewTest, AddImagesCommandThroughItsFileDialogRefillsThePane) {
  Open(1000, 700, 220);
  std::vector<QString> files;
  for (int i = 0; i < 2; ++i)
    files.push_back(QString::fromStdString(pixolt::test::WritePhotograph(
        dir / "more" / ("NEW_" + std::to_string(i) + ".jpg"), DrawPhotograph(640, 480, 20 + i))));
  // This file is picked together with the other two but must not be imported, so the project grows
  // by two and not three.
  pixolt::test::WritePhotograph(dir / "more" / "NEW_0_thumb.jpg", DrawPhotograph(640, 480));
  // Placed in the project folder beforehand; the import has to remove it, as checked at the end.
  pixolt::test::WriteFile(dir / "site" / "proj.mtc", "0 1\n3\n");

  // Filled in by the timer, since the dialog is out of reach once the command has returned.
  QStringList filters;
  // The user picks three files of the folder (one a thumbnail) and presses Open.
  QTimer::singleShot(300, [&] {
    // Runs inside the dialog's own event loop while ExecuteCommand is still waiting below, so the
    // captured locals are alive.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      filters = dialog->nameFilters();
      dialog->setDirectory(QString::fromStdString((dir / "more").string()));
      // Typed into the file name box, as several names are given there.
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
        name->setText("\"NEW_1.jpg\" \"NEW_0.jpg\" \"NEW_0_thumb.jpg\"");
      // accept is protected in QFileDialog, so it is called through the meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
      // Never left hanging if the selection was refused.
      QTimer::singleShot(2000, dialog, [dialog] { dialog->reject(); });
    }
  });
  project::commands::CommandState state;
  state.doc = doc.get();
  // The handler for this command was registered when Open created the pane.
  ASSERT_TRUE(project::commands::ExecuteCommand(project::commands::ID_WORKFLOW_ADDIMAGES, state));
  EXPECT_EQ(filters, (QStringList{"Images (*.jpg *.tif)", "JPEG Images (*.jpg)", "TIFF Images (*.tif)"}));
  ASSERT_EQ(doc->m_arrImages.size(), static_cast<size_t>(kImages + 2));
  // The names were typed with NEW_1 first, yet new_0 comes first: the import does not keep the
  // typed order.
  EXPECT_EQ(doc->m_arrImages[kImages].GetName(), "new_0");
  EXPECT_EQ(doc->m_arrImages[kImages + 1].GetName(), "new_1");
  // The test does not refresh the pane itself; the command has to do it.
  EXPECT_EQ(pane->GetList()->model()->rowCount(), kImages + 2);
  EXPECT_FALSE(fs::exists(dir / "site" / "proj.mtc"));
  CPixoltDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(project));
  EXPECT_EQ(saved.m_arrImages.size(), static_cast<size_t>(kImages + 2));
}

}  // namespace

}  // namespace pixolt
