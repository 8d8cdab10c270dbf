// libFuzzer target for the passport readers: CVC text, BCC files, the project-file record and
// enciphered files. Any input must give a clean failure, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "crypt/blowfish_file_crypt.h"
#include "geometry/archive.h"
#include "passport/camera_passport.h"

namespace pixolt {

namespace {

std::string TempFile(const char* ext) {
  return (std::filesystem::temp_directory_path() /
          ("pixolt-passport-fuzz-" + std::to_string(::getpid()) + ext))
      .string();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

}  // namespace pixolt
using namespace pixolt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  CCVCCameraPassport cvc;
  cvc.ParseText(bytes);

  static const std::string bccPath = TempFile(".bcc");
  WriteBytes(bccPath, bytes);
  CBCCCameraPassport bcc;
  bcc.Open(bccPath);

  for (int kind = 0; kind < 2; ++kind) {
    std::istringstream in(bytes);
    CArchive ar(in, bytes.size());
    try {
      if (kind == 0) {
        cvc.Serialize(ar);
      } else {
        bcc.Serialize(ar);
      }
    } catch (const CArchiveException&) {
    }
  }

  CBlowFishFileCrypt crypt(0);
  crypt.SetCustomKey("fuzz key");
  crypt.Decipher(bytes);
  return 0;
}
