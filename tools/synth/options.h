#pragma once
// What the scene synthesiser makes: the command line's options as one value, so that tests and
// the demo call the synthesiser without a command line.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pixolt {

namespace synth {

// A bad option or a failed write; the message names what is wrong.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Layout { Nadir, Pole, Orbit, Facade };

struct Options {
  std::string outDir;
  Layout layout = Layout::Nadir;
  int images = 0;  // 0: the layout's usual number
  int width = 2000;
  int height = 1500;
  double focalMm = 8.8;
  double pixelSizeMm = 0.0066;
  // Principal point minus the image centre (W/2, H/2), pixels, x right and y down.
  double ppOffsetX = 0.0;
  double ppOffsetY = 0.0;
  // k1, k2, p1, p2, k3 on normalised image coordinates, as OpenCV has them.
  std::array<double, 5> distortion{};
  // Georeferenced coordinates (E, N, H) of the local frame's origin.
  std::array<double, 3> origin{};
  double noiseSigma = 0.0;  // sensor noise, 8-bit levels
  std::uint64_t seed = 1;

  // Not on the command line: rendering quality and output selection.
  int supersampling = 2;  // n x n jittered samples per pixel
  int jpegQuality = 92;
  double targetSize = 0.0;  // side of a control target, metres; 0: about 20 pixels at the nominal scale
  bool writeSurface = true;
  int maxSurfacePoints = 2000000;
  int threads = 0;  // 0: all cores
};

// A quick block: a smaller raster seen with the default camera's field of view, no surface file.
Options QuickOptions(Layout layout, const std::string& outDir, int width, int height, int images);

std::string LayoutName(Layout layout);
// "nadir", "pole", "orbit", "facade" (any case); throws Error otherwise.
Layout ParseLayout(const std::string& text);
// "WxH" with positive integers; throws Error otherwise.
std::array<int, 2> ParseSize(const std::string& text);
// Exactly `count` comma-separated numbers; throws Error naming `what` otherwise.
template <std::size_t N>
std::array<double, N> ParseNumbers(const std::string& text, const std::string& what);

// The number of photographs a layout makes when Options::images is 0.
int DefaultImageCount(Layout layout);
// Throws Error when the options cannot make a sound scene (sizes, focal length, a distortion
// that folds inside the image, a coefficient the passport cannot carry, ...).
void Validate(const Options& options);

}  // namespace synth

}  // namespace pixolt
