// Fuzz target for the project file reader (all versions) and the legacy ".check" reader.
// Any input must end in a clean failure, never a crash, a hang or a huge allocation.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "geometry/archive.h"
#include "passport/camera_passport.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// A scratch folder with one passport of each kind, so that inputs naming "cam" or "cam.bcc" have a
// file to find. The process id in the folder name keeps parallel fuzzing processes apart.
struct Fixture {
  fs::path folder;
  Fixture() {
    folder = fs::temp_directory_path() / ("pixolt-project-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    CBCCCameraPassport p;
    p.m_nWidth = 400;
    p.m_nHeight = 300;
    p.m_dPixelSize = 0.005;
    p.m_dFocal = 4;
    p.m_dPPX = 200;
    p.m_dPPY = 150;
    p.Save((folder / "cam.bcc").string());
    CCVCCameraPassport c;
    c.m_nWidth = 400;
    c.m_nHeight = 300;
    c.m_dPixelSize = 0.005;
    c.m_dFocal = 4;
    c.Save((folder / "cam.cvc").string());
  }
  ~Fixture() {
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void ReadAsProject(const std::string& bytes) {
  CPixoltDoc doc;
  doc.SetPathName((GetFixture().folder / "proj.pxo").string(), false);
  std::istringstream in(bytes);
  CArchive ar(in, bytes.size());
  // Only the archive's own exception counts as an expected rejection. Anything else escapes to the
  // fuzzer and is reported as a finding.
  try {
    doc.Serialize(ar);
  } catch (const CArchiveException&) {
  }
}

std::string Store(CPixoltDoc& doc) {
  std::ostringstream out;
  CArchive ar(out);
  doc.Serialize(ar);
  return out.str();
}

}  // namespace

// Gives the fuzzer well-formed inputs to mutate. The legacy seed states its length, 4 + (1 + 3) +
// 4 + (1 + 1) + 4 = 18 bytes, because its zero bytes would otherwise end the string early.
std::vector<std::string> PixoltFuzzSeeds() {
  std::vector<std::string> seeds;
  CPixoltDoc doc;
  doc.SetPathName((GetFixture().folder / "proj.pxo").string(), false);
  doc.LoadPassport((GetFixture().folder / "cam.bcc").string());
  doc.m_strPassportFile = "cam.bcc";
  CPixoltImage a(&doc, (GetFixture().folder / "a.tif").string());
  a.m_bOriented = 1;
  a.m_pOrientation = std::make_unique<COrientation>(1);
  a.m_pOrientationT = std::make_unique<COrientation>(1);
  // The list copies the image, so the document's record gets its own clones of the two
  // orientations.
  doc.m_arrImages = {a, CPixoltImage(&doc, (GetFixture().folder / "b.tif").string())};
  seeds.push_back(Store(doc));
  // The same project as version 107, with the passport record embedded after the name.
  std::string v109 = seeds.back();
  std::ostringstream record;
  CArchive ar(record);
  CCVCCameraPassport cvc;
  cvc.m_nWidth = 400;
  cvc.m_nHeight = 300;
  cvc.Serialize(ar);
  std::string v107 = v109;
  // The file starts with the version as a little-endian integer, so changing its lowest byte is
  // enough.
  v107[0] = 107;
  // Offset 12 skips the 4-byte version, the length byte and the 7 characters of "cam.bcc".
  v107.insert(4 + 1 + 7, record.str());
  seeds.push_back(v107);
  // A legacy ".check" layout: version, passport, count, (title, flag)*.
  seeds.push_back(
      std::string("\x64\0\0\0\x03"
                  "cam\x01\0\0\0\x01"
                  "a\x01\0\0\0",
                  18));
  return seeds;
}

}  // namespace pixolt
using namespace pixolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static initializer runs once, before the first input is read.
  static bool quiet = (platform::SetPrompt(nullptr), true);
  (void)quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAsProject(bytes);
  const fs::path check = GetFixture().folder / "legacy.check";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // import opens the file. Truncation removes the rest of a longer earlier input.
  std::ofstream(check, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(size));
  CPixoltDoc legacy;
  legacy.ImportLegacyProject(check.string());
  // The process handles many inputs, so the messages of each are dropped to keep the log from
  // growing.
  if (auto* scripted = dynamic_cast<platform::ScriptedPrompt*>(&platform::GetPrompt())) scripted->log.clear();
  return 0;
}
