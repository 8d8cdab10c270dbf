#pragma once
// Selection files of the cleaning tool ("<model title>_t<k>.tid" beside the model): the points
// picked on version k of a model, each with its index in that version, its position and colour,
// so that a file can be checked against the version it is applied to.
//
// Text, one value a line, "\n" endings: the format number (100; readers accept above 99), the
// count n, then n groups of index, x, y, z (six decimals), red, green, blue.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pixolt {

namespace view3d {

inline constexpr int kSelectionFileFormat = 100;

struct SelectedPoint {
  long long id = 0;  // index of the point in the model version the selection was made on
  std::array<double, 3> xyz{};
  std::array<int, 3> rgb{};  // 0..255
};

// "<folder of model>/<title of model>_t<version>.<extension>".
std::string ModelVersionFilePath(const std::string& modelPath, int version, const std::string& extension);
// The selection file of a version.
std::string SelectionFilePath(const std::string& modelPath, int version);
// The model file of a version: the model itself for 0, else the cleaned version's ".vtp".
std::string VersionModelPath(const std::string& modelPath, int version);

std::string FormatSelectionFile(const std::vector<SelectedPoint>& points);
// Nothing (and `error` says why) for a text that is not a complete selection file: a format
// number of 99 or below, a negative count, fewer groups than counted, values that are not
// numbers, colours outside 0..255 or negative indices.
std::optional<std::vector<SelectedPoint>> ParseSelectionFile(const std::string& text,
                                                             std::string* error = nullptr);

// Written atomically; false when writing failed (the old file stays).
bool WriteSelectionFile(const std::string& path, const std::vector<SelectedPoint>& points);
// Nothing when the file is missing or malformed (`error` says which).
std::optional<std::vector<SelectedPoint>> ReadSelectionFile(const std::string& path,
                                                            std::string* error = nullptr);

}  // namespace view3d

}  // namespace pixolt
