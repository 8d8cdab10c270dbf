/*
 * Writes and reads the engine's binary and text files through C streams. A writer hands a body to
 * WriteFileAtomically, which runs it on a temporary path and reports to
 * support::ReplaceFileAtomically whether both the writing and the close succeeded. A reader parses
 * into a local object and moves it into the caller's argument as its last step, so a false return
 * leaves that argument as it was. The binary files hold raw memory images of the structs, so a
 * change to Keypoint, Rgb or a header has to reach the writer, the reader and the whole-file check
 * together.
 */
#include "engine/engine_files.h"

#include <cerrno>
#include <clocale>
#include <cstdio>

#include <locale.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/atomic_file.h"

namespace pixolt {

namespace engine {
namespace {

// Eight bytes without a terminating zero, so the magics are written and compared by count, not as
// C strings.
constexpr char kKeyMagic[8] = {'P', 'X', 'K', 'E', 'Y', '0', '0', '1'};
constexpr char kRgbMagic[8] = {'P', 'X', 'R', 'G', 'B', '0', '0', '1'};
// Guards against absurd counts in damaged files before anything is allocated.
constexpr std::int32_t kMaxFeatures = 50'000'000;

// Closes the stream on every early return of a reader. It drops the result of fclose, which is why
// the writing path releases the stream and closes it through CloseSynced.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes the bytes as they lie in memory, in the machine's byte order. Callers cast to
// std::int32_t to pin the width at four bytes.
template <typename T>
bool Put(std::FILE* f, const T& value) {
  return std::fwrite(&value, sizeof(T), 1, f) == 1;
}
template <typename T>
bool Get(std::FILE* f, T& value) {
  return std::fread(&value, sizeof(T), 1, f) == 1;
}

// Reads one line; false at end of file. Lines longer than the buffer fail the read.
bool ReadLine(std::FILE* f, std::string& line) {
  line.clear();
  // An int, because EOF has to stay distinct from the byte 0xff.
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') return true;
    // Dropping carriage returns lets files with CRLF line ends parse like the others.
    if (c != '\r') line.push_back(static_cast<char>(c));
    if (line.size() > 1 << 16) return false;
  }
  // A last line without a line break still counts; an empty line inside the file has already
  // returned true above.
  return !line.empty();
}

bool IsBlank(const std::string& s) {
  return s.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const char* mode,
                         const std::function<bool(std::FILE*)>& body) {
  return support::ReplaceFileAtomically(path, [&](const std::string& tmp) {
    File f(std::fopen(tmp.c_str(), mode));
    if (!f) return false;
    const bool ok = body(f.get());
    // Taken before the close, which may overwrite errno with a value of its own.
    const int error = errno;
    // Runs even after a failed body, since release() has taken the stream from its owner. Buffered
    // data may reach the disk only here, so the result counts as much as the body's.
    const bool closed = support::CloseSynced(f.release());
    if (!ok && closed) support::NoteWriteFailure(error);
    return ok && closed;
  });
}

bool WriteKeyFile(const std::string& path, const FeatureSet& features) {
  // Checked before a file is opened: 5 keys need exactly 640 descriptor bytes, as the reader
  // derives that length from n alone.
  if (features.descriptors.size() != features.keys.size() * kDescriptorSize) return false;
  return WriteFileAtomically(path, "wb", [&](std::FILE* f) {
    const auto n = static_cast<std::int32_t>(features.keys.size());
    // The chained ok stops at the first failure, so no later write disturbs the errno that
    // WriteFileAtomically picks up.
    bool ok = std::fwrite(kKeyMagic, 1, 8, f) == 8;
    ok = ok && Put(f, std::int32_t(features.width)) && Put(f, std::int32_t(features.height));
    ok = ok && Put(f, features.scale) && Put(f, n) && Put(f, std::int32_t(kDescriptorSize));
    if (n > 0) {
      ok = ok && std::fwrite(features.keys.data(), sizeof(Keypoint), n, f) == size_t(n);
      ok = ok && std::fwrite(features.descriptors.data(), 1, features.descriptors.size(), f) ==
                     features.descriptors.size();
    }
    return ok;
  });
}

bool ReadKeyFile(const std::string& path, FeatureSet& features, bool withDescriptors) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char magic[8];
  std::int32_t w, h, n, d;
  float scale;
  if (std::fread(magic, 1, 8, f.get()) != 8 || std::memcmp(magic, kKeyMagic, 8) != 0) return false;
  if (!Get(f.get(), w) || !Get(f.get(), h) || !Get(f.get(), scale) || !Get(f.get(), n) || !Get(f.get(), d))
    return false;
  // The count is bounded before anything is sized by it. Writing !(scale > 0) instead of scale <=
  // 0 also refuses a NaN.
  if (w <= 0 || h <= 0 || n < 0 || n > kMaxFeatures || d != kDescriptorSize || !(scale > 0.f)) return false;
  FeatureSet out;
  out.width = w;
  out.height = h;
  out.scale = scale;
  out.keys.resize(n);
  if (n > 0 && std::fread(out.keys.data(), sizeof(Keypoint), n, f.get()) != size_t(n)) return false;
  if (withDescriptors) {
    // Widened first: 50,000,000 features x 128 bytes is 6.4 billion, beyond a 32-bit int.
    out.descriptors.resize(size_t(n) * kDescriptorSize);
    if (n > 0 &&
        std::fread(out.descriptors.data(), 1, out.descriptors.size(), f.get()) != out.descriptors.size())
      return false;
  }
  features = std::move(out);
  return true;
}

bool WriteRgbFile(const std::string& path, const std::vector<Rgb>& colours) {
  return WriteFileAtomically(path, "wb", [&](std::FILE* f) {
    const auto n = static_cast<std::int32_t>(colours.size());
    bool ok = std::fwrite(kRgbMagic, 1, 8, f) == 8 && Put(f, n);
    if (n > 0) ok = ok && std::fwrite(colours.data(), sizeof(Rgb), n, f) == size_t(n);
    return ok;
  });
}

// Applies the header rules of ReadKeyFile, then compares lengths without loading the features.
bool IsKeyFileWhole(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  char magic[8];
  std::int32_t w, h, n, d;
  float scale;
  if (!f || std::fread(magic, 1, 8, f.get()) != 8 || std::memcmp(magic, kKeyMagic, 8) != 0) return false;
  if (!Get(f.get(), w) || !Get(f.get(), h) || !Get(f.get(), scale) || !Get(f.get(), n) || !Get(f.get(), d))
    return false;
  if (w <= 0 || h <= 0 || n < 0 || n > kMaxFeatures || d != kDescriptorSize || !(scale > 0.f)) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // 28 is the magic plus five 4-byte fields. Five features give 28 + 5 x (16 + 128) = 748 bytes;
  // surplus bytes fail as well as missing ones.
  return !ec && size == 28 + std::uintmax_t(n) * (sizeof(Keypoint) + kDescriptorSize);
}

bool IsRgbFileWhole(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  char magic[8];
  std::int32_t n;
  if (!f || std::fread(magic, 1, 8, f.get()) != 8 || std::memcmp(magic, kRgbMagic, 8) != 0) return false;
  if (!Get(f.get(), n) || n < 0 || n > kMaxFeatures) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // 12 is the magic plus the count, so five colours make 27 bytes.
  return !ec && size == 12 + std::uintmax_t(n) * sizeof(Rgb);
}

bool ReadRgbFile(const std::string& path, std::vector<Rgb>& colours) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char magic[8];
  std::int32_t n;
  if (std::fread(magic, 1, 8, f.get()) != 8 || std::memcmp(magic, kRgbMagic, 8) != 0) return false;
  if (!Get(f.get(), n) || n < 0 || n > kMaxFeatures) return false;
  std::vector<Rgb> out(n);
  if (n > 0 && std::fread(out.data(), sizeof(Rgb), n, f.get()) != size_t(n)) return false;
  colours = std::move(out);
  return true;
}

bool WriteMatchFile(const std::string& path, const std::vector<PairMatches>& pairs) {
  return WriteFileAtomically(path, "w", [&](std::FILE* f) {
    bool ok = true;
    for (const PairMatches& p : pairs) {
      // A pair without matches still gets its block, with a count of 0.
      ok = ok && std::fprintf(f, "%d %d\n%d\n", p.i, p.j, int(p.matches.size())) > 0;
      for (const auto& [a, b] : p.matches) ok = ok && std::fprintf(f, "%d %d\n", a, b) > 0;
    }
    return ok;
  });
}

bool ReadMatchFile(const std::string& path, std::vector<PairMatches>& pairs) {
  File f(std::fopen(path.c_str(), "r"));
  if (!f) return false;
  std::vector<PairMatches> out;
  std::string line;
  while (ReadLine(f.get(), line)) {
    if (IsBlank(line)) continue;
    PairMatches p;
    int n = 0;
    char extra;
    // The trailing %c catches surplus text: "0 1 x" converts three items and is refused, while
    // blanks after the numbers pass.
    if (std::sscanf(line.c_str(), "%d %d %c", &p.i, &p.j, &extra) != 2) return false;
    if (!ReadLine(f.get(), line) || std::sscanf(line.c_str(), "%d %c", &n, &extra) != 1) return false;
    if (p.i < 0 || p.j < 0 || p.i == p.j || n < 0 || n > kMaxFeatures) return false;
    p.matches.reserve(n);
    for (int k = 0; k < n; ++k) {
      int a, b;
      // Blank lines are skipped only between blocks; one here converts nothing and fails the file.
      if (!ReadLine(f.get(), line) || std::sscanf(line.c_str(), "%d %d", &a, &b) != 2 || a < 0 || b < 0)
        return false;
      p.matches.emplace_back(a, b);
    }
    out.push_back(std::move(p));
  }
  pairs = std::move(out);
  return true;
}

bool WriteImageList(const std::string& path, const std::vector<std::string>& images) {
  // Images in the list's own folder are written as bare names, so that a moved or copied
  // project keeps reading its own files.
  const std::string folder = FolderOf(path);
  for (const std::string& s : images)
    if (s.find_first_of("\r\n") != std::string::npos) return false;
  return WriteFileAtomically(path, "w", [&](std::FILE* f) {
    bool ok = std::fprintf(f, "%d\n", int(images.size())) > 0;
    for (const std::string& s : images) {
      // A comparison of text: for the list "/x/p.iml", "/x/a.tif" becomes "a.tif", while
      // "/x/sub/a.tif" stays whole.
      const bool inFolder = !folder.empty() && FolderOf(s) == folder;
      ok = ok && std::fprintf(f, "%s\n", (inFolder ? s.substr(folder.size()) : s).c_str()) > 0;
    }
    return ok;
  });
}

bool ReadImageList(const std::string& path, std::vector<std::string>& images) {
  File f(std::fopen(path.c_str(), "r"));
  if (!f) return false;
  std::string line;
  int n = 0;
  char extra;
  if (!ReadLine(f.get(), line) || std::sscanf(line.c_str(), "%d %c", &n, &extra) != 1 || n < 0 || n > 1000000)
    return false;
  const std::string folder = FolderOf(path);
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    // Fewer names than announced fail the list; lines after the last one are not read.
    if (!ReadLine(f.get(), line) || line.empty()) return false;
    if (line.front() != '/') {
      // A bare name lies in the list's folder; a relative path could lead anywhere.
      if (line.find_first_of("/\\") != std::string::npos) return false;
      out.push_back(folder + line);
      continue;
    }
    // Older lists hold absolute paths: a file of that name in the list's own folder is the one
    // meant when the project was moved or copied; others (images elsewhere) are kept as written.
    const std::string own = folder + line.substr(line.find_last_of('/') + 1);
    // With an error code the lookup does not throw, and a failed one keeps the path as written.
    std::error_code ec;
    out.push_back(!folder.empty() && std::filesystem::is_regular_file(own, ec) ? own : line);
  }
  images = std::move(out);
  return true;
}

// uselocale acts on the calling thread alone, unlike setlocale. m_previous reads m_locale, so
// their declaration order in the class matters. If newlocale fails, the thread keeps its locale.
ClassicNumbers::ClassicNumbers()
    : m_locale(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0))),
      m_previous(m_locale ? uselocale(static_cast<locale_t>(m_locale)) : nullptr) {}

// The earlier locale goes back first, because a locale still in use must not be freed. This has to
// happen on the thread that built the object.
ClassicNumbers::~ClassicNumbers() {
  if (!m_locale) return;
  uselocale(static_cast<locale_t>(m_previous));
  freelocale(static_cast<locale_t>(m_locale));
}

bool WritePairScores(const std::string& path, const std::vector<PairScore>& scores) {
  // Has to live until the write below returns, since the body formats its numbers inside that
  // call.
  const ClassicNumbers classic;
  return WriteFileAtomically(path, "w", [&](std::FILE* f) {
    bool ok = true;
    for (const PairScore& s : scores) ok = ok && std::fprintf(f, "%d %d %lf\n", s.i, s.j, s.score) > 0;
    return ok;
  });
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  std::string base =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
  if (ext.empty()) return base;
  return base + (ext[0] == '.' ? ext : "." + ext);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  // Keeping the separator lets callers join by plain concatenation and cut a name off with
  // substr(folder.size()).
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace engine

}  // namespace pixolt
