// pixolt-cli calibrate: the Passport Extraction command. Calibrates the camera from the user's
// own photographs, writes the enciphered passport into the archive (under --name, else the
// default calibration name) and the working folder, and prints the passport it wrote.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "calibration/passport_extraction.h"
#include "cli/cli_common.h"
#include "passport/camera_passport.h"
#include "project/app_rules.h"

namespace pixolt {

namespace cli {

namespace {

struct CalibrateArguments {
  std::vector<std::string> photos;
  std::optional<double> focal;
  std::optional<double> pixelSize;
  std::optional<std::string> name;
};

// Answers the passport-name question with the default name (which the calibration offers as
// preset) when no --name was given, so that a run without a terminal still fills the archive;
// every other question goes to the terminal prompt.
class CalibratePrompt : public platform::Prompt {
 public:
  // With a name given on the command line, a refused name is not replaced by the default.
  explicit CalibratePrompt(bool nameGiven) : m_bNameAsked(nameGiven) {}
  // Puts itself in place of the program's prompt, which answers everything else.
  void Install(std::shared_ptr<CalibratePrompt> self) { m_inner = platform::SetPrompt(std::move(self)); }
  void Message(const std::string& text, platform::Icon icon) override { m_inner->Message(text, icon); }
  bool Ask(const std::string& text, platform::Icon icon) override { return m_inner->Ask(text, icon); }
  std::optional<std::string> InputText(const std::string& title, const std::string& preset) override {
    // Asked once: a second time means the name was refused (exists and not to be overwritten).
    if (title == "Insert camera passport name" && !m_bNameAsked) {
      m_bNameAsked = true;
      if (auto typed = m_inner->InputText(title, preset)) return typed;
      return preset;
    }
    return m_inner->InputText(title, preset);
  }

  std::shared_ptr<platform::Prompt> Inner() const { return m_inner; }

 private:
  std::shared_ptr<platform::Prompt> m_inner;
  bool m_bNameAsked;
};

void PrintPassport(const calibration::ExtractionResult& r) {
  const std::string path = r.archivePassport.empty() ? r.workingPassport : r.archivePassport;
  const std::unique_ptr<CCameraPassport> p = CCameraPassport::New(path);
  if (!p) throw CommandError("The passport just written cannot be read back: " + path);
  std::cout << "Passport: " << path << "\n";
  if (!r.archivePassport.empty()) std::cout << "Working copy: " << r.workingPassport << "\n";
  std::cout << "Camera: " << p->m_strCameraName << "\n";
  std::printf("Raster: %d x %d pixels, pixel size %.6f mm\n", p->m_nWidth, p->m_nHeight, p->m_dPixelSize);
  std::printf("Focal length: %.4f mm (fx %.3f px, fy %.3f px; nominal %d mm)\n", p->m_dFocal, r.values.cx,
              r.values.cy, p->m_nNominalFocal);
  std::printf("Principal point: (%.3f, %.3f) px\n", p->m_dPPX, p->m_dPPY);
  const auto d = p->GetOpenCVDistortion();
  std::printf("Distortion k1 %.6g, k2 %.6g, p1 %.6g, p2 %.6g\n", d[0], d[1], d[2], d[3]);
  std::printf("Average residual: %.4f px (outliers dropped), %.4f px over every observation\n", r.residualPx,
              r.residualAllPx);
  std::cout << "Short report:\n";
  for (const std::string& line : r.report) std::cout << "  " << line << "\n";
  std::cout << std::flush;
}

void RunCalibrate(const CalibrateArguments& args) {
  calibration::Options options;
  options.focalMm = args.focal;
  options.pixelSizeMm = args.pixelSize;
  options.passportName = args.name;
  options.askMissing = false;
  project::GpuStatus gpu;
  gpu.CheckGpuStatus(false, [] {});
  options.useGpu = gpu.m_bGpuSupported && gpu.m_bGpuEnabled;
  if (const auto problem = options.Problem()) throw CommandError(*problem);

  calibration::ExtractionResult r;
  {
    auto prompt = std::make_shared<CalibratePrompt>(args.name.has_value());
    prompt->Install(prompt);
    struct Restore {
      std::shared_ptr<platform::Prompt> inner;
      ~Restore() { platform::SetPrompt(inner); }
    } restore{prompt->Inner()};
    r = calibration::RunPassportExtraction(args.photos, options);
  }
  switch (r.status) {
    case calibration::Status::Success:
      PrintPassport(r);
      return;
    case calibration::Status::FocalMissing:
      throw CommandError("The photographs do not give the focal length: give it with --focal MM");
    case calibration::Status::PixelSizeMissing:
      throw CommandError(
          "The photographs do not give the focal-plane resolution: give the pixel size with --pixel-size MM");
    default:
      // The message was shown; the exit code says it failed.
      throw CommandError(std::string("Calibration not done: ") + calibration::StatusText(r.status));
  }
}

}  // namespace

void AddCalibrateCommand(CLI::App& app) {
  auto args = std::make_shared<CalibrateArguments>();
  CLI::App* cmd = app.add_subcommand(
      "calibrate",
      "Calibrate the camera from your own photographs and store its passport (Passport Extraction)");
  cmd->add_option("PHOTOS", args->photos, "Photographs of one camera and lens (at least 5)")->required();
  cmd->add_option("--focal", args->focal, "Nominal focal length, mm (instead of the EXIF value)");
  cmd->add_option("--pixel-size", args->pixelSize,
                  "Pixel size, mm (instead of the EXIF focal-plane resolution)");
  cmd->add_option("--name", args->name,
                  "Name of the passport in the archive (default: camera, focal and date)");
  cmd->callback([args] { RunCalibrate(*args); });
}

}  // namespace cli

}  // namespace pixolt
