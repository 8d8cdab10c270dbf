#pragma once
// Reading ground control points from delimited text files as people have them: comma,
// semicolon, tab or blank separated, with comment and header lines. The rules of the import
// dialog live here so that the dialog and the command line read files the same way.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "geometry/math_types.h"

namespace pixolt {

class CPixoltDoc;

namespace georef {

// Value of a coordinate that did not read as a number.
inline constexpr double kNoValue = -1234567890.0;

// The whole file as bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Splits `text` at any of `separators`. Runs of spaces (and leading spaces) count once, two
// adjacent other separators give an empty field, and the last field is always emitted.
std::vector<std::string> SplitFields(const std::string& text, const std::string& separators);

// The data lines of a file's text split into fields: empty lines and lines whose first
// character is one of `comments` are left out. `separators` are the typed ones; a tab is always
// a separator as well.
std::vector<std::vector<std::string>> ParsePointText(const std::string& text, const std::string& comments,
                                                     const std::string& separators);

// The parsed column of each role (ID, X, Y, Z), -1 for none.
struct ColumnRoles {
  std::array<int, 4> column{0, 1, 2, 3};
};

// One row of the imported list: ID, X, Y, Z as text.
using ImportedRow = std::array<std::string, 4>;

// One row per parsed row, cells lower-cased; a role without a column, or a row that is too
// short for it, gives empty text.
std::vector<ImportedRow> BuildImportedRows(const std::vector<std::vector<std::string>>& parsed,
                                           const ColumnRoles& roles);
// "ptc_%03d" of the row index for every row.
void AssignProgressiveIds(std::vector<ImportedRow>& rows);
// Column 1, 2 or 3: every cell negated and written with "%.3lf" (an empty cell gives -0.000).
void ChangeSign(std::vector<ImportedRow>& rows, int column);
// The chosen rows, cells joined by `separator` (',' when 0), one line each.
std::string ComposeRowsText(const std::vector<ImportedRow>& rows, const std::vector<int>& chosen,
                            char separator);

// A point as the import hands it on.
struct SFIO_ControlPoint {
  std::string strId;
  geometry::Point3 pt;
  double dExtra1 = kNoValue;  // columns the import list does not have
  double dExtra2 = kNoValue;
  int nFlag = 1;
  int nType = 3;
};

// The chosen rows whose X, Y and Z read as numbers; an empty ID becomes "ptc_%03d" of
// `counter`, which then grows (the rows are updated).
std::vector<SFIO_ControlPoint> ImportRows(std::vector<ImportedRow>& rows, const std::vector<int>& chosen,
                                          int& counter);

// The first import of a project (origin X still 0) moves the origin to the smallest X and Y
// imported; true when the origin changed (the caller saves the project).
bool ApplyOriginRule(CPixoltDoc& doc, const std::vector<SFIO_ControlPoint>& points);

// A control-point file read strictly, for the command line: every data row must hold an
// integer ID and three numbers, IDs once each. A header (a first data row without any number
// in the coordinate columns) is skipped.
struct ControlPointTable {
  struct Point {
    int nId = 0;
    geometry::Point3 pt;
  };
  std::vector<Point> arrPoints;
  std::string strError;  // empty when the file was read
};
ControlPointTable ReadControlPointTable(const std::string& path, const ColumnRoles& roles = {},
                                        std::size_t minimumPoints = 3);

}  // namespace georef

}  // namespace pixolt
