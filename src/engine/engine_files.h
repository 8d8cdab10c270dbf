#pragma once
// The engine's files and their layouts.
//
// "key" (binary, little-endian):
//   char[8]  "PXKEY001"
//   int32    raster width, int32 raster height (full resolution)
//   float    detection scale (reduced / full resolution)
//   int32    n (features), int32 d (descriptor length, 128)
//   n x { float x, float y, float size, float angle }   full-resolution pixels (x right, y down,
//                                                        pixel centres at integers), degrees
//   n x d    uint8 descriptors
// "keyRGB" (binary):
//   char[8]  "PXRGB001", int32 n, then n x { uint8 r, g, b }
// Match file (text): blocks of "i j" (image indices, i < j), "n", then n lines "a b" (feature
//   index in image i, feature index in image j), one block per verified pair.
// Image list ".iml" (text): "n", then one image per line, in the caller's image order: a bare
//   name for an image in the list's folder, else an absolute path. Older lists hold absolute
//   paths only; reading one takes the file of the same name in the list's folder when it exists.
// "pairwise_scores.txt": one line "i j score" per candidate initial pair, higher is better.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pixolt {

namespace engine {

struct Keypoint {
  float x = 0.f;
  float y = 0.f;
  float size = 0.f;
  float angle = 0.f;
};

struct FeatureSet {
  int width = 0;
  int height = 0;
  float scale = 1.f;
  std::vector<Keypoint> keys;
  std::vector<std::uint8_t> descriptors;  // keys.size() x kDescriptorSize, row-major
};

inline constexpr int kDescriptorSize = 128;

// Runs `body` on a temporary file beside `path` (opened with `mode`) and, when it returns true
// and the file closes cleanly, puts it in place of `path`: a reader never sees half a file.
bool WriteFileAtomically(const std::string& path, const char* mode,
                         const std::function<bool(std::FILE*)>& body);

bool WriteKeyFile(const std::string& path, const FeatureSet& features);
// With `withDescriptors` false the descriptors are skipped (positions only).
bool ReadKeyFile(const std::string& path, FeatureSet& features, bool withDescriptors = true);

// True when the file has a sound header and exactly the length it announces (a cut or damaged
// file is found before a run relies on it).
bool IsKeyFileWhole(const std::string& path);

using Rgb = std::array<std::uint8_t, 3>;
bool IsRgbFileWhole(const std::string& path);
bool WriteRgbFile(const std::string& path, const std::vector<Rgb>& colours);
bool ReadRgbFile(const std::string& path, std::vector<Rgb>& colours);

struct PairMatches {
  int i = 0;
  int j = 0;
  std::vector<std::pair<int, int>> matches;
};
bool WriteMatchFile(const std::string& path, const std::vector<PairMatches>& pairs);
// False for a file that cannot be opened or is malformed.
bool ReadMatchFile(const std::string& path, std::vector<PairMatches>& pairs);

bool WriteImageList(const std::string& path, const std::vector<std::string>& images);
bool ReadImageList(const std::string& path, std::vector<std::string>& images);

struct PairScore {
  int i = 0;
  int j = 0;
  double score = 0.0;
};
bool WritePairScores(const std::string& path, const std::vector<PairScore>& scores);

// Switches the calling thread to the "C" numeric locale while it lives, so that numbers are
// written with a decimal point whatever locale the application set.
class ClassicNumbers {
 public:
  ClassicNumbers();
  ~ClassicNumbers();
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  void* m_locale;
  void* m_previous;
};

// Path with its extension (after the last dot of the file name) replaced by `ext` (with or
// without a leading dot); a name without extension gets one.
std::string ReplaceExtension(const std::string& path, const std::string& ext);
// Folder of a path, with a trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace engine

}  // namespace pixolt
