/*
 * Generates a complete synthetic photo set with its ground truth in one output folder. Run plans
 * the camera poses, builds the scene around them, and turns the poses into the image list that
 * everything later shares: target observations, rendered photographs, camera file and surface
 * sampling. Because all of these use the same lens and orientations, the truth files agree with
 * the pictures. The order matters: the scene must be built before the poses are read, and old
 * outputs are cleared before new ones are written. Errors are thrown, so a failed run can leave
 * part of its files behind.
 */
#include "synth/synth.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "passport/camera_passport.h"
#include "synth/exif_writer.h"
#include "synth/layouts.h"
#include "synth/lens.h"
#include "synth/random.h"
#include "synth/renderer.h"
#include "synth/scene_builder.h"
#include "synth/surface_sampler.h"
#include "synth/truth_files.h"

namespace pixolt {

namespace synth {

namespace fs = std::filesystem;

namespace {

// Shared by the EXIF tags and the scene summary, and the model also names the camera in the
// passport, so that a photograph can be matched to its camera.
constexpr const char* kMake = "Pixolt";
constexpr const char* kModel = "Pixolt Synth";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The photographs are taken two seconds apart from a fixed morning.
std::string DateTime(int index) {
  // Counted in seconds from ten o'clock: index 31 gives 36062, which prints as 10:01:02.
  const int seconds = 10 * 3600 + 2 * index;
  char text[32];
  std::snprintf(text, sizeof(text), "2024:06:01 %02d:%02d:%02d", (seconds / 3600) % 24, (seconds / 60) % 60,
                seconds % 60);
  return text;
}

void MakeFolder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // A folder that already exists is no error, so a run can be repeated into the same place.
  if (ec || !fs::is_directory(path)) throw Error("Cannot create the folder " + path.string());
}

// A run into a folder used before must not leave photographs or a surface of the earlier run
// beside its own: only files of exactly the names this tool writes are removed.
void RemoveStaleOutputs(const fs::path& out, int images, bool surface) {
  // Errors are collected here and ignored, since clearing up is not a reason to stop the run.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(out / "images", ec)) {
    const std::string name = entry.path().filename().string();
    int index = -1;
    char tail = 0;
    // The final %c proves that the text after the number matched too, as sscanf does not report a
    // mismatch after its last conversion. Comparing with ImageName then rejects names that merely
    // parse, such as a number padded with spaces. Indices below images are left alone because Run
    // overwrites them.
    if (name.size() == 12 && std::sscanf(name.c_str(), "IMG_%4d.jp%c", &index, &tail) == 2 && tail == 'g' &&
        name == ImageName(index) && index >= images) {
      fs::remove(entry.path(), ec);
    }
  }
  // With the surface switched on, both files are replaced later by WriteSurfaceFiles.
  if (!surface) {
    fs::remove(out / "truth" / "surface.vtp", ec);
    fs::remove(out / "truth" / "surface.ply", ec);
  }
}

CCVCCameraPassport MakePassport(const Options& o, const Lens& lens) {
  CCVCCameraPassport passport;
  passport.m_strCameraName = kModel;
  passport.m_strCameraSN = "SYN-" + std::to_string(o.seed);
  // Rounded to whole millimetres, so 35.6 becomes 36; the exact value goes into m_dFocal.
  passport.m_nNominalFocal = int(std::lround(o.focalMm));
  passport.m_strLensSN = "SYNLENS-" + std::to_string(o.seed);
  passport.m_strDate = "01062024";
  passport.m_nWidth = o.width;
  passport.m_nHeight = o.height;
  passport.m_dPixelSize = o.pixelSizeMm;
  passport.m_dFocal = o.focalMm;
  // These two take the focal length in pixels, while m_dFocal holds it in millimetres.
  passport.m_dCx = passport.m_dCy = lens.FocalPx();
  passport.m_dPPX = lens.Ppx();
  passport.m_dPPY = lens.Ppy();
  if (lens.HasDistortion()) passport.m_pDistortion = lens.Distortion();
  return passport;
}

}  // namespace

std::string ImageName(int index) {
  char name[32];
  // Four padded digits keep names in index order and 12 characters long up to 9999, the length
  // RemoveStaleOutputs looks for.
  std::snprintf(name, sizeof(name), "IMG_%04d.jpg", index);
  return name;
}

Result Run(const Options& options, const Progress& progress) {
  // Comes first, so the options are checked before any folder is made.
  Validate(options);
  const auto start = std::chrono::steady_clock::now();
  const fs::path out(options.outDir);
  MakeFolder(out / "images");
  MakeFolder(out / "truth");
  // Both lengths are in millimetres, so the result is in pixels: 35 mm over 0.005 mm gives 7000.
  const double focalPx = options.focalMm / options.pixelSizeMm;
  const Lens lens(options.width, options.height, focalPx, options.width / 2.0 + options.ppOffsetX,
                  options.height / 2.0 + options.ppOffsetY, options.distortion);

  // One generator serves the layout and then the scene. An extra draw, or a changed order, gives a
  // different world for the same seed.
  Random random(options.seed);
  LayoutPlan plan = PlanLayout(options, focalPx, random);
  // May move the cameras in the plan, so the poses must not be copied out before this call.
  Scene scene = BuildScene(options, plan, random);

  RemoveStaleOutputs(out, int(plan.poses.size()), options.writeSurface);

  Result result;
  // Keeps the order of the poses: index i means the same photograph in the file name, the noise,
  // the time stamp and the truth files.
  for (std::size_t i = 0; i < plan.poses.size(); ++i) {
    ImageTruth image;
    image.name = ImageName(int(i));
    image.orientation.SetInterior(options.width, options.height, focalPx, lens.Ppx(), lens.Ppy());
    image.orientation.SetN(geometry::Point3(plan.poses[i].centre));
    image.orientation.SetRotMat(geometry::Matrix3(plan.poses[i].rotation));
    result.images.push_back(image);
  }
  for (const Target& t : scene.targets) result.controlPoints.push_back({t.id, t.centre});
  result.observations = ObserveTargets(scene, lens, result.images);
  result.sceneSeconds = SecondsSince(start);

  // The photographs.
  const auto renderStart = std::chrono::steady_clock::now();
  // MakePassport builds the same text from the seed; change both together, or the photographs and
  // the passport name different cameras.
  const std::string serial = "SYN-" + std::to_string(options.seed);
  for (std::size_t i = 0; i < result.images.size(); ++i) {
    RenderSettings settings;
    settings.supersampling = options.supersampling;
    settings.noiseSigma = options.noiseSigma;
    settings.seed = options.seed;
    // Passed along with the seed so that the renderer can tell the photographs of one run apart.
    settings.imageIndex = int(i);
    settings.threads = options.threads;
    const cv::Mat photo = Render(scene, lens, result.images[i].orientation, settings);
    ExifInfo exif;
    exif.make = kMake;
    exif.model = kModel;
    exif.serialNumber = serial;
    exif.focalMm = options.focalMm;
    exif.pixelSizeMm = options.pixelSizeMm;
    exif.dateTime = DateTime(int(i));
    WriteJpegWithExif((out / "images" / result.images[i].name).string(), photo, options.jpegQuality, exif);
    // Called after the photograph is written, counting from 1, and only when the caller supplied a
    // callback.
    if (progress) progress(int(i) + 1, int(result.images.size()));
  }
  result.renderSeconds = SecondsSince(renderStart);

  // The true camera, through the passport's own writer.
  result.passportPath = (out / "passport.cvc").string();
  const CCVCCameraPassport passport = MakePassport(options, lens);
  if (!passport.Save(result.passportPath)) throw Error("Cannot write " + result.passportPath);

  // Ground truth.
  const fs::path truth = out / "truth";
  WriteCamerasFile((truth / "cameras.txt").string(), result.images, options.origin);
  WriteControlPointFile((truth / "gcp.txt").string(), result.controlPoints, options.origin);
  WriteObservationFile((truth / "gcp_pixels.txt").string(), result.observations, result.images);
  const auto surfaceStart = std::chrono::steady_clock::now();
  if (options.writeSurface) {
    // The ground sampling distance is the lower limit for the spacing, so the cloud is not made
    // finer than the photographs resolve.
    const SurfaceSampling sampling = SampleSurface(scene, lens, result.images, plan.gsd,
                                                   options.maxSurfacePoints, options.seed, options.threads);
    WriteSurfaceFiles(sampling, (truth / "surface.vtp").string(), (truth / "surface.ply").string(),
                      options.origin);
    result.surfacePoints = int(sampling.cloud->GetNumberOfPoints());
    result.surfaceSpacing = sampling.spacing;
  }
  result.surfaceSeconds = SecondsSince(surfaceStart);

  SceneSummary summary;
  summary.images = int(result.images.size());
  summary.surfacePoints = result.surfacePoints;
  summary.surfaceSpacing = result.surfaceSpacing;
  summary.cameraMake = kMake;
  summary.cameraModel = kModel;
  summary.cameraSerial = serial;
  summary.firstDateTime = DateTime(0);
  // Written last, because the summary needs the point count and spacing that the sampling has just
  // produced.
  WriteSceneFile((truth / "scene.json").string(), options, plan, scene, lens, summary);
  return result;
}

}  // namespace synth

}  // namespace pixolt
