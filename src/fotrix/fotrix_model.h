#pragma once
// The Fotrix container: one image's dense model with everything needed to look at it alone, the
// photograph, its orientation and the 3D points seen in it ("<model title>.fRix" in the project's
// "Fotrix" folder).
//
// Layout (little-endian, no padding):
//   8 bytes   magic "PXFRIX\r\n"
//   u32       format version (1)
//   3 texts   project name, image title, model title (each u32 length <= 4096, then the bytes)
//   3 f64     origin of the local frame (block coordinates = local + origin)
//   2 i32     raster width, height (pixels)
//   3 f64     focal length (pixels), principal point x, y (pixels, x right, y down)
//   3 f64     projection centre (local frame)
//   9 f64     rotation camera to world, row by row
//   u32       photograph encoding (1 = JPEG), u64 byte count, the encoded photograph
//   u64       point count n, then n x 3 f64 positions (local frame), then n x 3 u8 colours (RGB)
//   u32       CRC-32 (IEEE) of every byte before it
// Anything after the checksum, a count that runs past the end, or a value that cannot be (not
// finite, non-positive focal length, raster out of range) makes the file unreadable.

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/math_types.h"
#include "geometry/orientation.h"

namespace pixolt {

namespace fotrix {

inline constexpr char kFolderName[] = "Fotrix";
inline constexpr char kExtension[] = "fRix";  // matched without regard to case
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::uint32_t kPhotoJpeg = 1;

struct FotrixPoint {
  geometry::Point3 position;  // local frame
  std::uint8_t rgb[3] = {0, 0, 0};
};

struct FotrixModel {
  std::string projectName;
  std::string imageTitle;
  std::string modelTitle;
  geometry::Point3 origin;
  COrientation orientation;  // interior and exterior, local frame
  std::uint32_t photoEncoding = kPhotoJpeg;
  std::vector<std::uint8_t> photo;  // encoded photograph of width x height pixels
  std::vector<FotrixPoint> points;
};

enum class FotrixReadStatus {
  Ok,
  CannotOpen,    // missing or unreadable file
  NotFotrix,     // no magic
  NewerVersion,  // a format this program does not know
  Truncated,     // ends before its content does
  Corrupt        // checksum mismatch, impossible values or bytes after the end
};

// The bytes of a container (the checksum included).
std::vector<std::uint8_t> SerializeFotrixModel(const FotrixModel& model);

// Parses container bytes. `verifyChecksum` false skips only the checksum comparison (for the
// fuzz target, whose mutations would otherwise all stop there). `model` is untouched unless Ok.
FotrixReadStatus ParseFotrixBytes(const std::uint8_t* data, std::size_t size, FotrixModel& model,
                                  bool verifyChecksum = true);

// Writes the container through a temporary file renamed over `path`; false (the old file kept,
// the reason in support::LastWriteFailure) when writing fails.
bool WriteFotrixModel(const std::string& path, const FotrixModel& model);

// Reads a container; `model` is untouched unless Ok.
FotrixReadStatus ReadFotrixModel(const std::string& path, FotrixModel& model);

// A sentence for the user: "The Fotrix model "<file>" is truncated." and the like; "" for Ok.
std::string FotrixReadMessage(FotrixReadStatus status, const std::string& path);

// CRC-32 (IEEE 802.3, as zlib computes it).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// True when the file name ends in "." + kExtension without regard to case.
bool IsFotrixFileName(const std::string& fileName);

// The containers in `folder`, sorted by file name; empty when there are none or no folder.
std::vector<std::string> ListFotrixFiles(const std::string& folder);

}  // namespace fotrix

}  // namespace pixolt
