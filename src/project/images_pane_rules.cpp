/*
 * Turns the image records of a document into what a list and a preview show, and carries choices
 * made there back into the document and the 3D scene. A thumbnail size is worked out first and
 * handed to the cache, which reads project copies on demand and keeps them by item. Items are
 * positions in m_arrImages throughout, so the cache must be reset when that array changes its size
 * or order.
 */
#include "project/images_pane_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <vtkCamera.h>
#include <vtkRenderer.h>

#include "geometry/gdal_roi.h"
#include "passport/camera_passport.h"
#include "process/status_progress.h"
#include "project/exif_side_file.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"
#include "view3d/model_display_rules.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace project {

// A pane of 200 and a first image of 640 x 480 give a width of 170 and a height of 127, cut from
// 127.5. Input that allows no picture gives 0 x 0, which ReadThumbnail answers with an empty
// matrix.
ThumbnailSize ComputeThumbnailSize(int paneClientWidth, int firstImageWidth, int firstImageHeight) {
  ThumbnailSize size;
  size.width = static_cast<int>(std::lround(0.85 * paneClientWidth));
  if (size.width <= 0 || firstImageWidth <= 0 || firstImageHeight <= 0) return {};
  const double aspect = static_cast<double>(firstImageWidth) / firstImageHeight;
  size.height = static_cast<int>(size.width / aspect);
  // A very wide image can truncate to no height: width 85 at an aspect of 100 gives 0.85, hence 0.
  if (size.height <= 0) return {};
  return size;
}

// The measures are crossed: height comes from the width and width from the height. For 170 x 127
// that is 11 and 6.
LabelFont LabelFontFor(ThumbnailSize size) {
  LabelFont font;
  font.charHeight = std::max(1, static_cast<int>(0.07 * size.width));
  font.charWidth = std::max(1, static_cast<int>(0.05 * size.height));
  return font;
}

// The order of the tests decides: exclusion hides every other state, and an image both oriented
// and reconstructed is green.
std::optional<Rgb> StripeColour(const CPixoltImage& image) {
  if (image.m_bExcluded) return kStripeExcluded;
  const bool reconstructed = image.IsReconstructed();
  if (image.m_bOriented && !reconstructed) return kStripeOriented;
  if (reconstructed) return kStripeReconstructed;
  return std::nullopt;
}

// The two filters apply independently, so an excluded image that is not reconstructed needs both
// to be ticked.
bool GetsThumbnail(const CPixoltImage& image, const ThumbnailFilters& filters) {
  if (image.m_bExcluded && !filters.excluded) return false;
  if (!filters.notBuilt && !image.IsReconstructed()) return false;
  return true;
}

cv::Mat ReadThumbnail(const std::string& path, ThumbnailSize size) {
  if (size.width <= 0 || size.height <= 0) return {};
  geometry::GdalDatasetPtr dataset = geometry::OpenGdalReadOnlyShared(path);
  // The matrix is allocated beforehand because its size tells the reader what to resample to; no
  // region means the whole raster.
  cv::Mat thumbnail(size.height, size.width, CV_8UC3);
  if (!dataset || !geometry::GDALExtractROI(dataset.get(), thumbnail, std::nullopt, GRIORA_Bilinear))
    return {};
  return thumbnail;
}

// ---------------------------------------------------------------- thumbnails

void CThumbnailCache::Reset(int count) {
  // Both vectors are given the same length, which lets the other methods check one index for both.
  // Do not call this while ProduceUpTo runs, since that holds indices collected earlier.
  m_thumbnails.assign(std::max(0, count), cv::Mat());
  m_made.assign(std::max(0, count), false);
}

// The pointer refers to the cache's own picture. It stays good until the next Reset, because an
// item once made is not made again.
const cv::Mat* CThumbnailCache::Get(int item) const {
  if (item < 0 || item >= Count() || !m_made[item]) return nullptr;
  return &m_thumbnails[item];
}

int CThumbnailCache::Produced() const {
  return static_cast<int>(std::count(m_made.begin(), m_made.end(), true));
}

int CThumbnailCache::ProduceUpTo(const CPixoltDoc& doc, int item, ThumbnailSize size,
                                 const ThumbnailFilters& filters) {
  // An item beyond the cache or the document is refused outright, not cut to the last one: with 5
  // items, item 7 gives last = 4 and the call returns 0. The range is checked before m_made is
  // read.
  const int last = std::min({item, Count() - 1, static_cast<int>(doc.m_arrImages.size()) - 1});
  if (m_bBusy || last < 0 || item > last || m_made[item]) return 0;
  // Collected first so that the progress bar knows its length. Items the filters rejected earlier
  // are looked at again, so gaps fill up when the filters change.
  std::vector<int> missing;
  for (int j = 0; j <= last; ++j)
    if (!m_made[j] && GetsThumbnail(doc.m_arrImages[j], filters)) missing.push_back(j);
  if (missing.empty()) return 0;

  // Set before the progress bar is touched, because its repainting can lead back into this method.
  m_bBusy = true;
  process::ProgressBar& status = process::StatusProgressBar();
  status.Start(static_cast<int>(missing.size()), "Loading images");
  int made = 0;
  for (int j : missing) {
    // An unreadable copy still gets its place (a black picture with its label and stripe).
    cv::Mat thumbnail = ReadThumbnail(doc.m_arrImages[j].GetPath(), size);
    if (thumbnail.empty())
      thumbnail = cv::Mat::zeros(std::max(1, size.height), std::max(1, size.width), CV_8UC3);
    m_thumbnails[j] = thumbnail;
    // Marked only once the picture is stored and before the bar moves, so a repaint at that moment
    // already finds it through Get.
    m_made[j] = true;
    status.SetPos(++made);
  }
  // Done: the status bar is free again rather than still saying it loads.
  status.SetPos(0);
  status.SetText("");
  m_bBusy = false;
  return made;
}

// ---------------------------------------------------------------- glyphs, exclusion

void ColourCameraGlyphs(CPixoltDoc& doc, const std::vector<int>& selected) {
  const int count = static_cast<int>(doc.m_arrImages.size());
  // Flags by position make repeated indices harmless and keep the work to one pass over the
  // selection and one over the images. Images without a glyph are passed over.
  std::vector<bool> isSelected(count, false);
  for (int i : selected)
    if (i >= 0 && i < count) isSelected[i] = true;
  for (int i = 0; i < count; ++i)
    if (CVTKModel* glyph = doc.FindModel(doc.m_arrImages[i].GetName()))
      glyph->SetSolidColor(isSelected[i] ? view3d::kColorOrange : view3d::kColorYellow);
  doc.GetScene().Render();
}

bool SetImagesExcluded(CPixoltDoc& doc, const std::vector<int>& images, bool excluded) {
  const int count = static_cast<int>(doc.m_arrImages.size());
  for (int i : images)
    if (i >= 0 && i < count) doc.m_arrImages[i].m_bExcluded = excluded ? 1 : 0;
  // A failed save does not take the flags back: the document and the glyphs show the new state,
  // and only the result tells the caller.
  const bool saved = doc.DoFileSave();
  doc.SetCameraPositionsShown(doc.m_bShowCameraPositions);
  return saved;
}

// ---------------------------------------------------------------- preview

int StepImageIndex(int count, int current, int step) {
  if (count <= 0) return -1;
  if (current < 0 || current >= count) return step > 0 ? count - 1 : 0;
  // The remainder of a negative number is negative in C++, hence the added count: with 5 images, a
  // step of +1 from 0 gives -1, then 4.
  return ((current - step) % count + count) % count;
}

int FindImageByPath(const CPixoltDoc& doc, const std::string& path) {
  for (int i = 0; i < static_cast<int>(doc.m_arrImages.size()); ++i)
    if (support::EqualsNoCase(doc.m_arrImages[i].GetPath(), path)) return i;
  return -1;
}

cv::Mat ReadPreviewPicture(const std::string& path, int areaWidth) {
  geometry::GdalDatasetPtr dataset = geometry::OpenGdalReadOnlyShared(path);
  if (!dataset) return {};
  const int width = dataset->GetRasterXSize();
  const int height = dataset->GetRasterYSize();
  // Scales up as well as down: a 320 x 240 copy becomes 640 x 480 in a narrow area, and 2832 x
  // 2128 becomes 640 x 481.
  const double scale = std::max(areaWidth, 640) / static_cast<double>(std::max(width, height));
  const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  cv::Mat picture(h, w, CV_8UC3);
  if (!geometry::GDALExtractROI(dataset.get(), picture)) return {};
  return picture;
}

std::string PreviewCaption(const std::string& path) {
  const std::string side = ExifSideFilePath(path);
  // With an error code the check does not throw; a failure simply leads to the caption made from
  // the raster. When the side file exists, the image itself is not opened.
  std::error_code ec;
  if (fs::is_regular_file(side, ec)) {
    auto v = [&side](const char* key) { return ReadExifValue(side, key); };
    return "File name: " + v("File Name") + ", Resolution: " + v("Resolution") +
           "\r\nShot Time: " + v("Shoot Time") + ", Camera model: " + v("Camera Model") +
           "\r\nExposure time: " + v("Exposure Time") + ", ISO: " + v("ISO") +
           ", Aperture: " + v("Aperture") + ", Focal Lenght: " + v("Focal Length");
  }
  geometry::GdalDatasetPtr dataset = geometry::OpenGdalReadOnlyShared(path);
  if (!dataset) return "";
  char text[1024];
  std::snprintf(text, sizeof(text), "File name: %s, Resolution: %dx%d (pix)",
                support::FileTitle(path).c_str(), dataset->GetRasterXSize(), dataset->GetRasterYSize());
  return std::string(text) + "\t(no exif data found)";
}

bool LookThroughImage(CPixoltDoc& doc, int image) {
  if (image < 0 || image >= static_cast<int>(doc.m_arrImages.size())) return false;
  const CPixoltImage& record = doc.m_arrImages[image];
  if (record.m_bExcluded || !record.m_bOriented || !record.m_pOrientationT) return false;
  const COrientation& orientation = *record.m_pOrientationT;
  const geometry::Point3 centre = orientation.GetN();
  const geometry::Matrix3& rotation = orientation.GetRotMat();  // camera to world: x right, y up, z backwards
  // Column 2 points backwards, so its negative is the viewing direction.
  const geometry::Vector3 ahead = -rotation.GetColumn(2);
  const geometry::Vector3 up = rotation.GetColumn(1);
  vtkCamera* camera = doc.GetScene().GetRenderer()->GetActiveCamera();
  camera->SetPosition(centre.x(), centre.y(), centre.z());
  // Measured after the camera has moved, so it is the distance from the new position to the old
  // focal point. The lower limit keeps the two points apart, without which there would be no
  // viewing direction.
  const double distance = std::max(camera->GetDistance(), 1e-3);
  camera->SetFocalPoint(centre.x() + distance * ahead.x(), centre.y() + distance * ahead.y(),
                        centre.z() + distance * ahead.z());
  camera->SetViewUp(up.x(), up.y(), up.z());
  const CCameraPassport* ideal = doc.m_pIdealPassport.get();
  const double focal = ideal ? ideal->GetFocalPixels() : 0.0;
  // The view angle is vertical, hence the image height: 480 rows at a focal length of 480 pixels
  // give 2 * atan(0.5), about 53.1 degrees. Without usable values the present angle stays.
  if (ideal && focal > 0.0 && ideal->m_nHeight > 0)
    camera->SetViewAngle(2.0 * std::atan(0.5 * ideal->m_nHeight / focal) * 180.0 / M_PI);
  // The near and far planes still fit the previous position and would cut off parts of the scene.
  doc.GetScene().GetRenderer()->ResetCameraClippingRange();
  doc.GetScene().Render();
  return true;
}

}  // namespace project

}  // namespace pixolt
