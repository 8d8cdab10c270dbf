#pragma once
// What the images pane and the image preview decide, without a widget: thumbnail size and label
// font, the state stripe, which images get thumbnails and the lazy production of them, camera
// glyph colours of a selection, excluding and restoring, stepping through the images, the
// preview's picture and caption, and looking through an image in the 3D scene.

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pixolt {

class CPixoltDoc;
class CPixoltImage;

namespace project {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline constexpr Rgb kListBackground{10, 10, 10};
inline constexpr Rgb kViewBackground{60, 60, 60};
inline constexpr Rgb kLabelBackground{235, 235, 235};
inline constexpr Rgb kStripeExcluded{240, 10, 15};
inline constexpr Rgb kStripeOriented{255, 255, 0};
inline constexpr Rgb kStripeReconstructed{10, 255, 10};
inline constexpr int kStripeWidth = 5;
// Projects of this many images or more are not listed.
inline constexpr int kMaxListedImages = 10000;

struct ThumbnailSize {
  int width = 0, height = 0;
  bool operator==(const ThumbnailSize& o) const { return width == o.width && height == o.height; }
};

// Width 0.85 x the pane's client width rounded to the nearest integer; height the width over
// the aspect ratio (width / height) of the first image, truncated.
ThumbnailSize ComputeThumbnailSize(int paneClientWidth, int firstImageWidth, int firstImageHeight);

// The label font: "Verdana", character height 0.07 x the thumbnail width, character width 0.05 x
// its height (both truncated to whole pixels, at least 1).
struct LabelFont {
  const char* face = "Verdana";
  int charHeight = 1;
  int charWidth = 1;
};
LabelFont LabelFontFor(ThumbnailSize size);

// Excluded red; oriented and not reconstructed yellow; reconstructed green; otherwise none.
std::optional<Rgb> StripeColour(const CPixoltImage& image);

// The hidden filter boxes of the pane ("Excluded", "Not Bundled", "Not Built"), ticked at start.
struct ThumbnailFilters {
  bool excluded = true;
  bool notBundled = true;
  bool notBuilt = true;
};
// An excluded image gets no thumbnail unless "Excluded" is ticked; one that is not
// reconstructed none unless "Not Built" is ticked.
bool GetsThumbnail(const CPixoltImage& image, const ThumbnailFilters& filters);

// The pixels of a project copy resampled to the size (read from its overviews), blue-green-red;
// grey and palette copies through their colour table. Empty when it cannot be read.
cv::Mat ReadThumbnail(const std::string& path, ThumbnailSize size);

// The pane's thumbnails, made when the list first shows an item: every missing one up to that
// item, in item order, with the status-bar progress "Loading images".
class CThumbnailCache {
 public:
  // Frees every thumbnail; `count` items, none made yet.
  void Reset(int count);
  int Count() const { return static_cast<int>(m_thumbnails.size()); }
  // Null when the item has no thumbnail (yet).
  const cv::Mat* Get(int item) const;
  int Produced() const;
  bool IsBusy() const { return m_bBusy; }
  // Makes the missing thumbnails of items 0..item that the filters allow. Ignored while busy
  // (the producing code repaints and asks again) or when the item has one. The number made.
  int ProduceUpTo(const CPixoltDoc& doc, int item, ThumbnailSize size, const ThumbnailFilters& filters);

 private:
  std::vector<cv::Mat> m_thumbnails;
  std::vector<bool> m_made;
  bool m_bBusy = false;
};

// Glyph colours of a selection in the pane: the selected images' glyphs orange, all others
// yellow; then the scene renders.
void ColourCameraGlyphs(CPixoltDoc& doc, const std::vector<int>& selected);

// Exclude (true) or restore (false) the images: the flag is set on each, the project is saved
// in place and the camera glyphs are shown again with the current setting (excluded images lose
// theirs). False when saving failed.
bool SetImagesExcluded(CPixoltDoc& doc, const std::vector<int>& images, bool excluded);

// The item a step of the preview's up-down control selects: +1 the previous, -1 the next,
// wrapping at both ends. From no item (-1), +1 gives the last and -1 the first.
int StepImageIndex(int count, int current, int step);

// The item of the image whose copy is at `path` (without regard to case), or -1.
int FindImageByPath(const CPixoltDoc& doc, const std::string& path);

// The preview picture: the whole copy resampled by max(areaWidth, 640) / its longer side, each
// side rounded. Empty when the copy cannot be read.
cv::Mat ReadPreviewPicture(const std::string& path, int areaWidth);

// The preview caption: the EXIF form when the side file exists, else the file title, the raster
// size and "(no exif data found)"; empty when the image cannot be opened.
std::string PreviewCaption(const std::string& path);

// Puts the scene's camera at the projection centre of the image's scaled orientation, looking
// along the camera's axis with its up direction and the field of view of the ideal passport.
// False (nothing changed) for an excluded or unoriented image or one without that orientation.
bool LookThroughImage(CPixoltDoc& doc, int image);

}  // namespace project

}  // namespace pixolt
