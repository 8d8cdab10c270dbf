// pixolt-cli synth: the scene synthesiser on the command line. Parses the options and hands
// them to synth::Run; everything else lives in tools/synth.

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "synth/synth.h"

namespace pixolt {

namespace cli {

namespace {

// Holds the options as typed. Values made of several numbers stay text until RunSynth parses them,
// and an empty text means the option was not given.
struct SynthArguments {
  std::string outDir;
  std::string layout;
  // Zero stands for "not given" and leaves the number to the layout.
  int images = 0;
  std::string size;
  // Taken from a default-constructed synth::Options, so the help text and the synthesiser cannot
  // disagree about the default.
  double focal = synth::Options().focalMm;
  double pixelSize = synth::Options().pixelSizeMm;
  std::string ppOffset;
  std::string distortion;
  std::string origin;
  double noise = 0.0;
  std::uint64_t seed = 1;
};

// Starts from default options and overwrites them with what was given. Parsing sits inside the try
// block along with the run, so a malformed option and a failed synthesis are reported in the same
// way.
void RunSynth(const SynthArguments& a) {
  synth::Options o;
  try {
    o.outDir = a.outDir;
    o.layout = synth::ParseLayout(a.layout);
    o.images = a.images;
    // Width and height are replaced together or not at all: "1200x800" sets 1200 and 800, while an
    // empty text keeps both defaults.
    if (!a.size.empty()) {
      const auto size = synth::ParseSize(a.size);
      o.width = size[0];
      o.height = size[1];
    }
    o.focalMm = a.focal;
    o.pixelSizeMm = a.pixelSize;
    if (!a.ppOffset.empty()) {
      // The template argument is the count of numbers wanted, and the text names the value for the
      // parser: "3.5,-2" gives 3.5 for X and -2 for Y.
      const auto pp = synth::ParseNumbers<2>(a.ppOffset, "principal-point offset");
      o.ppOffsetX = pp[0];
      o.ppOffsetY = pp[1];
    }
    if (!a.distortion.empty()) o.distortion = synth::ParseNumbers<5>(a.distortion, "distortion");
    if (!a.origin.empty()) o.origin = synth::ParseNumbers<3>(a.origin, "origin");
    o.noiseSigma = a.noise;
    o.seed = a.seed;
    // The progress line ends with a flush, so it appears while the run is still going on, even
    // through a pipe.
    const synth::Result result = synth::Run(
        o, [](int done, int total) { std::cout << "Photograph " << done << "/" << total << std::endl; });
    std::cout << result.images.size() << " photographs, " << result.controlPoints.size()
              << " control points, " << result.surfacePoints << " surface points written to " << o.outDir
              << std::endl;
  } catch (const synth::Error& e) {
    // Only the synthesiser's own errors are turned into command errors; other exceptions pass
    // through unchanged.
    throw CommandError(e.what());
  }
}

}  // namespace

void AddSynthCommand(CLI::App& app) {
  // Shared with the callback, whose copy of the pointer keeps the arguments alive after this
  // function returns. The options write into the same object, so the callback sees the parsed
  // values.
  auto args = std::make_shared<SynthArguments>();
  CLI::App* cmd = app.add_subcommand(
      "synth",
      "Synthesise photographs of a scene with their camera passport and ground truth (developer tool)");
  cmd->add_option("OUTDIR", args->outDir, "Output folder (created when missing)")->required();
  cmd->add_option("--layout", args->layout, "Camera layout: nadir, pole, orbit or facade")->required();
  // The range applies only to a value that is given, so the default of 0 is not rejected.
  cmd->add_option("--images", args->images, "Number of photographs (default: the layout's usual number)")
      ->check(CLI::Range(1, 10000));
  cmd->add_option("--size", args->size, "Raster as WxH (default 2000x1500)");
  // Captures the value the field holds at this moment for the help text, so the defaults must
  // already be set.
  cmd->add_option("--focal", args->focal, "Focal length, mm")->capture_default_str();
  cmd->add_option("--pixel-size", args->pixelSize, "Pixel size, mm")->capture_default_str();
  cmd->add_option("--pp-offset", args->ppOffset, "Principal point minus the image centre, pixels: DX,DY");
  cmd->add_option("--distortion", args->distortion,
                  "Lens distortion k1,k2,p1,p2,k3 (OpenCV model; k3 must be 0)");
  cmd->add_option("--origin", args->origin, "Georeferenced coordinates of the local origin: E,N,H");
  cmd->add_option("--noise", args->noise, "Sensor noise sigma, 8-bit levels")->capture_default_str();
  cmd->add_option("--seed", args->seed, "Seed: the same seed gives the same output")->capture_default_str();
  cmd->callback([args] { RunSynth(*args); });
}

}  // namespace cli

}  // namespace pixolt
