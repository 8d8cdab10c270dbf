#pragma once
// The ".exif" side file of an image copy: the photograph's EXIF entries as an ini file with one
// section "EXIF DATA" and one key per entry, beside the copy and named after it.

#include <optional>
#include <string>
#include <utility>

namespace pixolt {

namespace project {

inline constexpr const char* kExifSection = "EXIF DATA";

// Key and value of an EXIF entry "key: value", both without surrounding blanks; the value is
// everything after the first colon (shooting times hold colons of their own). Nothing for an
// entry without a colon or with an empty key.
std::optional<std::pair<std::string, std::string>> SplitExifEntry(const std::string& entry);

// The side file of an image copy: the copy's path with the extension "exif".
std::string ExifSideFilePath(const std::string& imagePath);

// Writes the EXIF entries of the photograph at `sourcePath` into `sidePath`, replacing what an
// older file there held. False when the photograph has no EXIF entries (no file is left then)
// or a write failed.
bool WriteExifSideFile(const std::string& sourcePath, const std::string& sidePath);

// A value of the side file, "-" when the key (or the file) is missing.
std::string ReadExifValue(const std::string& sidePath, const std::string& key);

}  // namespace project

}  // namespace pixolt
