/*
 * Text of a point file becomes fields in ParsePointText, then rows of four cells in
 * BuildImportedRows, and from there two paths part. The lenient one lets rows be edited and
 * chosen, and ImportRows skips those without three numbers; ApplyOriginRule can then take the
 * project origin from the imported points. The strict one, ReadControlPointTable, stops at the
 * first fault and returns its message instead of points. Rows keep the order and count of the
 * parsed lines, which both row indices and error messages depend on.
 */
#include "georef/point_file_import.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "project/pixolt_doc.h"
#include "support/text_case.h"
#include "support/text_number.h"

namespace pixolt {

namespace georef {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // Binary mode keeps line ends as they are in the file; ParsePointText copes with both CR and LF.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  // An empty file still succeeds: inserting nothing sets the fail bit of buffer, not of in, so
  // bytes becomes empty text. On failure bytes is left alone.
  if (in.bad()) return false;
  bytes = buffer.str();
  return true;
}

std::vector<std::string> SplitFields(const std::string& text, const std::string& separators) {
  std::vector<std::string> fields;
  std::string field;
  // True while the last separator was a space, and at the start, so that leading spaces are
  // swallowed. In "7 ,1" the space ends "7" and the comma then ends an empty field, giving "7",
  // "", "1".
  bool spaceRun = true;
  for (const char ch : text) {
    if (separators.find(ch) == std::string::npos) {
      field += ch;
      spaceRun = false;
    } else if (ch == ' ' && spaceRun) {
      continue;
    } else {
      fields.push_back(field);
      field.clear();
      spaceRun = ch == ' ';
    }
  }
  fields.push_back(field);
  return fields;
}

std::vector<std::vector<std::string>> ParsePointText(const std::string& text, const std::string& comments,
                                                     const std::string& separators) {
  std::vector<std::vector<std::string>> rows;
  const std::string fieldSeparators = separators + '\t';
  // CR LF yields an empty piece between the two characters, which the next line drops. Spaces are
  // no separator here, so a comment mark after a leading blank does not make the line a comment.
  for (const std::string& line : SplitFields(text, "\n\r")) {
    if (line.empty()) continue;
    if (comments.find(line.front()) != std::string::npos) continue;
    rows.push_back(SplitFields(line, fieldSeparators));
  }
  return rows;
}

std::vector<ImportedRow> BuildImportedRows(const std::vector<std::vector<std::string>>& parsed,
                                           const ColumnRoles& roles) {
  std::vector<ImportedRow> rows;
  rows.reserve(parsed.size());
  for (const auto& fields : parsed) {
    // Added even when no cell can be filled, so that row i always belongs to parsed line i;
    // ReadTable indexes both with the same number.
    ImportedRow& row = rows.emplace_back();
    for (std::size_t r = 0; r < 4; ++r) {
      const int c = roles.column[r];
      if (c >= 0 && static_cast<std::size_t>(c) < fields.size())
        row[r] = support::ToLower(fields[static_cast<std::size_t>(c)]);
    }
  }
  return rows;
}

void AssignProgressiveIds(std::vector<ImportedRow>& rows) {
  char text[32];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::snprintf(text, sizeof text, "ptc_%03d", static_cast<int>(i));
    rows[i][0] = text;
  }
}

void ChangeSign(std::vector<ImportedRow>& rows, int column) {
  // Column 0 is the ID and is refused, like any index outside the row.
  if (column < 1 || column > 3) return;
  char text[64];
  for (ImportedRow& row : rows) {
    // Text that is no number counts as 0.0, and its negation prints as "-0.000". The result is
    // rounded to three decimals: "1.23456" becomes "-1.235".
    const double value = support::StringToDouble(row[static_cast<std::size_t>(column)]).value_or(0.0);
    std::snprintf(text, sizeof text, "%.3lf", -value);
    row[static_cast<std::size_t>(column)] = text;
  }
}

std::string ComposeRowsText(const std::vector<ImportedRow>& rows, const std::vector<int>& chosen,
                            char separator) {
  if (separator == '\0') separator = ',';
  std::string text;
  for (const int i : chosen) {
    // Indices outside the list are skipped silently, here and in ImportRows.
    if (i < 0 || static_cast<std::size_t>(i) >= rows.size()) continue;
    const ImportedRow& row = rows[static_cast<std::size_t>(i)];
    text += row[0] + separator + row[1] + separator + row[2] + separator + row[3] + '\n';
  }
  return text;
}

std::vector<SFIO_ControlPoint> ImportRows(std::vector<ImportedRow>& rows, const std::vector<int>& chosen,
                                          int& counter) {
  std::vector<SFIO_ControlPoint> points;
  char text[32];
  for (const int i : chosen) {
    if (i < 0 || static_cast<std::size_t>(i) >= rows.size()) continue;
    ImportedRow& row = rows[static_cast<std::size_t>(i)];
    if (row[0].empty()) {
      // The ID is given before the coordinates are checked, so a row that is then skipped has
      // still used up a number and keeps its new ID.
      std::snprintf(text, sizeof text, "ptc_%03d", counter++);
      row[0] = text;
    }
    const double x = support::StringToDouble(row[1]).value_or(kNoValue);
    const double y = support::StringToDouble(row[2]).value_or(kNoValue);
    const double z = support::StringToDouble(row[3]).value_or(kNoValue);
    if (x == kNoValue || y == kNoValue || z == kNoValue) continue;
    SFIO_ControlPoint& p = points.emplace_back();
    p.strId = row[0];
    p.pt = geometry::Point3(x, y, z);
  }
  return points;
}

bool ApplyOriginRule(CPixoltDoc& doc, const std::vector<SFIO_ControlPoint>& points) {
  // Only the X of the origin tells whether it was set; a nonzero X blocks the rule whatever Y and
  // Z hold.
  if (points.empty() || doc.m_ptOrigin.x() != 0.0) return false;
  double minX = points.front().pt.x(), minY = points.front().pt.y();
  for (const SFIO_ControlPoint& p : points) {
    minX = std::min(minX, p.pt.x());
    minY = std::min(minY, p.pt.y());
  }
  // Points (10,-20), (11,21) and (12,0) give the origin (10,-20,0). The two minima may come from
  // different points, and heights are not shifted.
  doc.m_ptOrigin = geometry::Point3(minX, minY, 0.0);
  return true;
}

namespace {

void ReadTable(const std::string& path, const ColumnRoles& roles, std::size_t minimumPoints,
               ControlPointTable& table) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    table.strError = "Unable to open the selected file!";
    return;
  }
  const auto parsed = ParsePointText(text, "#%@+", ", ;");
  const auto rows = BuildImportedRows(parsed, roles);
  // The highest column in use decides: roles 0, 1, 2, 3 need 4 fields, while columns 0, 2, 3, 5
  // need 6. Extra fields are ignored.
  const int needed = *std::max_element(roles.column.begin(), roles.column.end()) + 1;
  std::set<int> ids;
  static const char* const kRole[] = {"ID", "X", "Y", "Z"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Counts the lines that survive ParsePointText, header included but comments and empty lines
    // not. After a header the first point is therefore data row 2.
    const std::string where = path + ", data row " + std::to_string(r + 1) + ": ";
    std::array<std::optional<double>, 4> value;
    // Read before the column count is checked, because the header test needs the values and a
    // header may have fewer fields than the data.
    for (std::size_t k = 1; k < 4; ++k) value[k] = support::StringToDouble(rows[r][k]);
    // A header names the columns: nothing in it reads as a coordinate.
    if (r == 0 && !value[1] && !value[2] && !value[3]) continue;
    if (static_cast<int>(parsed[r].size()) < needed) {
      table.strError = where + "missing columns (" + std::to_string(parsed[r].size()) + " fields, " +
                       std::to_string(needed) + " needed for ID, X, Y, Z)";
      return;
    }
    // The cells were lower-cased on the way, so an ID "A" appears as "a" in the message.
    const std::optional<int> id = support::StringToInt(rows[r][0]);
    if (!id) {
      table.strError = where + "the ID \"" + rows[r][0] + "\" is not an integer";
      return;
    }
    for (std::size_t k = 1; k < 4; ++k) {
      if (!value[k]) {
        table.strError = where + kRole[k] + " \"" + rows[r][k] + "\" is not a number";
        return;
      }
    }
    // insert() reports false in second when the number is already there. IDs are compared as
    // integers, not as text.
    if (!ids.insert(*id).second) {
      table.strError = where + "the ID " + std::to_string(*id) + " is given twice";
      return;
    }
    table.arrPoints.push_back({*id, geometry::Point3(*value[1], *value[2], *value[3])});
  }
  if (table.arrPoints.size() < minimumPoints) {
    table.strError = path + ": " + std::to_string(table.arrPoints.size()) + " usable points, at least " +
                     std::to_string(minimumPoints) + " are needed";
  }
}

}  // namespace

ControlPointTable ReadControlPointTable(const std::string& path, const ColumnRoles& roles,
                                        std::size_t minimumPoints) {
  ControlPointTable table;
  ReadTable(path, roles, minimumPoints, table);
  // A file with any fault gives no points at all.
  if (!table.strError.empty()) table.arrPoints.clear();
  return table;
}

}  // namespace georef

}  // namespace pixolt
