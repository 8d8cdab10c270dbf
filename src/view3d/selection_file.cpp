/*
 * Builds the file names that belong to a model version and converts selected points to and from a
 * line-based text. Writing formats the whole text in memory and hands it to an atomic write;
 * reading loads the whole file and passes it to the parser. The parser and the formatter must
 * agree on the line order, because the lines carry no labels. Failures come back as an empty
 * optional, with the reason in `error` when the caller gave one.
 */
#include "view3d/selection_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/atomic_file.h"
#include "support/path_utils.h"
#include "support/text_number.h"

namespace pixolt {

namespace view3d {

// No separator is inserted after the folder, so FolderOf has to supply it. Version 2 of
// "target.vtp" with "tid" ends in "target_t2.tid".
std::string ModelVersionFilePath(const std::string& modelPath, int version, const std::string& extension) {
  return support::FolderOf(modelPath) + support::FileTitle(modelPath) + "_t" + std::to_string(version) + "." +
         extension;
}

std::string SelectionFilePath(const std::string& modelPath, int version) {
  return ModelVersionFilePath(modelPath, version, "tid");
}

std::string VersionModelPath(const std::string& modelPath, int version) {
  return version == 0 ? modelPath : ModelVersionFilePath(modelPath, version, "vtp");
}

std::string FormatSelectionFile(const std::vector<SelectedPoint>& points) {
  std::string text = std::to_string(kSelectionFileFormat) + "\n" + std::to_string(points.size()) + "\n";
  text.reserve(text.size() + points.size() * 64);
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, so 400 hold any finite value.
  char line[400];
  for (const SelectedPoint& p : points) {
    text += std::to_string(p.id) + "\n";
    for (double v : p.xyz) {
      // Six decimals as "%lf" writes them; to_chars is many times faster on large selections.
      const auto written = std::to_chars(line, line + sizeof line - 1, v, std::chars_format::fixed, 6);
      if (written.ec != std::errc()) {
        std::snprintf(line, sizeof line, "%lf", v);
        text += line;
      } else {
        text.append(line, written.ptr);
      }
      text += '\n';
    }
    // Only the low byte is written, which keeps the value in the range the parser accepts: 256
    // becomes 0 and -1 becomes 255.
    for (int c : p.rgb) text += std::to_string(c & 0xFF) + "\n";
  }
  return text;
}

std::optional<std::vector<SelectedPoint>> ParseSelectionFile(const std::string& text, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<std::vector<SelectedPoint>> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::istringstream in(text);
  std::string line;
  long long lineNo = 0;
  // Counts before reading, so when a line is missing lineNo already names the line that was
  // expected.
  auto next = [&in, &line, &lineNo]() -> bool {
    ++lineNo;
    return static_cast<bool>(std::getline(in, line));
  };
  if (!next()) return fail("the file is empty");
  const std::optional<int> format = support::StringToInt(line);
  if (!format || *format <= 99) return fail("it is not a selection file (format \"" + line + "\")");
  if (!next()) return fail("the point count is missing");
  const std::optional<int> count = support::StringToInt(line);
  if (!count || *count < 0) return fail("line 2: the point count is not a number");
  std::vector<SelectedPoint> points;
  // The vector grows only as groups are actually read; a huge count in a short text therefore
  // fails at the first missing line without a large allocation up front. Lines after the last
  // counted group are not looked at.
  for (int k = 0; k < *count; ++k) {
    SelectedPoint p;
    const std::string where = "line " + std::to_string(lineNo + 1) + ": ";
    if (!next())
      return fail("the file ends after " + std::to_string(k) + " of " + std::to_string(*count) + " points");
    const std::optional<int> id = support::StringToInt(line);
    if (!id || *id < 0) return fail(where + "not a point index");
    p.id = *id;
    for (double& v : p.xyz) {
      // A missing line and an unreadable one give the same message; infinities and NaN are refused
      // as well.
      const std::optional<double> value = next() ? support::StringToDouble(line) : std::nullopt;
      if (!value || !std::isfinite(*value))
        return fail("line " + std::to_string(lineNo) + ": not a coordinate");
      v = *value;
    }
    for (int& c : p.rgb) {
      const std::optional<int> value = next() ? support::StringToInt(line) : std::nullopt;
      if (!value || *value < 0 || *value > 255)
        return fail("line " + std::to_string(lineNo) + ": not a colour");
      c = *value;
    }
    points.push_back(p);
  }
  return points;
}

bool WriteSelectionFile(const std::string& path, const std::vector<SelectedPoint>& points) {
  return support::WriteTextFileAtomically(path, FormatSelectionFile(points));
}

std::optional<std::vector<SelectedPoint>> ReadSelectionFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "there is no selection file " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  // An empty file inserts nothing and leaves the text empty, which the parser reports as its own
  // error.
  text << in.rdbuf();
  return ParseSelectionFile(text.str(), error);
}

}  // namespace view3d

}  // namespace pixolt
