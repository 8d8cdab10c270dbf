/*
 * These tests pin down how point files are split, turned into rows, edited, imported and read
 * strictly. The first two cover splitting alone; the third takes one small table through the
 * lenient import, each step building on the rows the step before has changed; the last writes
 * files to a temporary folder and checks the messages of the strict reader.
 */
#include "georef/point_file_import.h"

#include <gtest/gtest.h>

#include "project/pixolt_doc.h"
#include "testing/test_env.h"

namespace pixolt {

namespace georef {
namespace {

using Fields = std::vector<std::string>;

TEST(PointFileImport, SplittingRule) {
  const struct {
    const char* text;
    Fields fields;
  } cases[] = {
      {"7,1.5,2.5,3.5", {"7", "1.5", "2.5", "3.5"}},
      {"7, 1.5", {"7", "", "1.5"}},  // a comma then a space: an empty field between them
      {"  7   1.5  2", {"7", "1.5", "2"}},
      {"7;;2", {"7", "", "2"}},
      {"7,", {"7", ""}},
      {"", {""}},
  };
  // The input is streamed into the message because the loop would otherwise not tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(SplitFields(c.text, ", ;"), c.fields) << c.text;
}

TEST(PointFileImport, FilesPeopleHaveGiveTheSameRows) {
  const Fields row = {"12", "100.5", "200.25", "30"};
  const struct {
    const char* what;
    const char* text;
  } files[] = {
      {"comma", "12,100.5,200.25,30\n"},
      {"semicolon, CR LF", "12;100.5;200.25;30\r\n\r\n"},
      {"tab", "12\t100.5\t200.25\t30\n"},
      {"blanks", "  12   100.5 200.25    30  \n"},
      {"comments", "# id x y z\n%note\n12,100.5,200.25,30\n"},
  };
  for (const auto& f : files) {
    const auto parsed = ParsePointText(f.text, "#%@+", ", ;");
    // ASSERT rather than EXPECT: parsed[0] below must exist.
    ASSERT_EQ(parsed.size(), 1u) << f.what;
    Fields fields = parsed[0];
    // In the blanks case the first space after "30" ends that field, the second is skipped, and
    // the field always emitted at the end is empty, which makes five.
    if (fields.size() == 5 && fields.back().empty()) fields.pop_back();  // a trailing blank
    EXPECT_EQ(fields, row) << f.what;
  }
  // A number sign later in a line is ordinary text.
  EXPECT_EQ(ParsePointText("1,a#b,2,3", "#", ",")[0][1], "a#b");
}

TEST(PointFileImport, RolesEditsSaveAndImport) {
  const auto parsed = ParsePointText("X,Y,Z,Name\n10,20,3,A7\n11,-21,4,B8\n12,x,5,\n", "#", ",");
  ColumnRoles roles;
  // The name stands last in this file, so ID reads column 3 and X, Y, Z read columns 0 to 2. The
  // last data line ends in a comma and so has an empty ID.
  roles.column = {3, 0, 1, 2};
  std::vector<ImportedRow> rows = BuildImportedRows(parsed, roles);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], (ImportedRow{"a7", "10", "20", "3"}));  // lower-cased
  // Negates Y in all four rows, the header's included: 20 becomes -20.000, -21 becomes 21.000, and
  // both "y" and "x" become -0.000.
  ChangeSign(rows, 2);
  EXPECT_EQ(rows[2][2], "21.000");
  EXPECT_EQ(ComposeRowsText(rows, {1, 2}, ';'), "a7;10;-20.000;3\nb8;11;21.000;4\n");

  // The header is not imported (its X is no number); the sign change made the "x" of the last
  // row -0.000. Empty IDs get the counter's.
  int counter = 0;
  // Gives a second row without an ID, so that the counter is seen to grow from ptc_000 to ptc_001.
  rows[2][0].clear();
  std::vector<SFIO_ControlPoint> points = ImportRows(rows, {0, 1, 2, 3}, counter);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].strId, "a7");
  EXPECT_EQ(points[1].strId, "ptc_000");
  EXPECT_EQ(points[1].pt, geometry::Point3(11, 21, 4));
  EXPECT_EQ(points[2].strId, "ptc_001");
  // The cell holds -0.000, which compares equal to 0.
  EXPECT_EQ(points[2].pt, geometry::Point3(12, 0, 5));
  EXPECT_EQ(counter, 2);
  rows[1][3] = "z";
  // One unreadable coordinate is enough to leave the row out.
  EXPECT_EQ(ImportRows(rows, {1}, counter).size(), 0u);
  AssignProgressiveIds(rows);
  EXPECT_EQ(rows[3][0], "ptc_003");

  // The first import fixes the origin at the smallest X and Y; later ones leave it.
  CPixoltDoc doc;
  EXPECT_TRUE(ApplyOriginRule(doc, points));
  // The smallest X, 10, and the smallest Y, -20, both come from the first point here; its Z of 3
  // does not enter.
  EXPECT_EQ(doc.m_ptOrigin, geometry::Point3(10, -20, 0));
  // The point (1,1,1) has a smaller X than the origin, yet the nonzero origin X keeps it in place.
  EXPECT_FALSE(ApplyOriginRule(doc, {{"1", geometry::Point3(1, 1, 1)}}));
  EXPECT_EQ(doc.m_ptOrigin, geometry::Point3(10, -20, 0));
}

TEST(PointFileImport, StrictTableNamesWhatIsWrong) {
  pixolt::test::TempDir dir;
  const struct {
    const char* what;
    const char* text;
    const char* error;  // "" when the file reads
  } cases[] = {
      {"header and three points", "ID;E;N;H\n1;10;20;3\n2;11;21;4\n3;12;22;5\n", ""},
      {"missing column", "1,10,20,3\n2,11,21\n3,12,22,5\n", "missing columns"},
      {"not a number", "1,10,20,3\n2,11,2x1,4\n3,12,22,5\n", "Y \"2x1\" is not a number"},
      {"ID not an integer", "1,10,20,3\nA,11,21,4\n3,12,22,5\n", "is not an integer"},
      {"ID twice", "1,10,20,3\n2,11,21,4\n1,12,22,5\n", "the ID 1 is given twice"},
      {"two points", "1,10,20,3\n2,11,21,4\n", "2 usable points, at least 3"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the cases must run one after another.
    const auto path = dir / "points.txt";
    pixolt::test::WriteFile(path, c.text);
    const ControlPointTable table = ReadControlPointTable(path.string());
    if (*c.error == '\0') {
      EXPECT_EQ(table.strError, "") << c.what;
      ASSERT_EQ(table.arrPoints.size(), 3u) << c.what;
      EXPECT_EQ(table.arrPoints[2].pt, geometry::Point3(12, 22, 5));
    } else {
      // Searched as a part of the message because the full text begins with the temporary path.
      EXPECT_NE(table.strError.find(c.error), std::string::npos) << c.what << ": " << table.strError;
      // Faulty files hold good rows before the fault; none of them may come through.
      EXPECT_TRUE(table.arrPoints.empty()) << c.what;
    }
  }
  EXPECT_EQ(ReadControlPointTable((dir / "none.txt").string()).strError, "Unable to open the selected file!");
}

}  // namespace
}  // namespace georef

}  // namespace pixolt
