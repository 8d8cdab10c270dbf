/*
 * Stores two maps of control point data as a line-based text file and reads them back. A file has
 * a header, "coll" records, "ex" records that are each followed by their "obs" lines, and a
 * closing "end". Reading splits a line with Fields, converts it with the matching Parse function
 * and collects into local maps, which reach the caller only when the whole file is good. The
 * writer and the Parse functions share the field order, so a change to one needs the same change
 * to the other.
 */
#include "geometry/control_point_files.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "geometry/string_convert.h"
#include "geometry/text_format.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace {

// Compared as a prefix of the first line, so a trailing "\r" does no harm.
constexpr const char* kHeader = "# Pixolt control points 1";
constexpr std::size_t kLabelChars = 16;
// 256 shifted left by 20 is 268435456 bytes, or 256 MiB.
constexpr std::size_t kMaxFileSize = 256u << 20;

std::string InFolder(const std::string& folder, const char* name) {
  return (std::filesystem::path(folder) / name).string();
}

// The fields of a line, with the rest of the line after `fields` fields kept whole.
class Fields {
 public:
  // Stops early when the line has too few fields; Count() then tells the caller, and the rest
  // stays empty. Splitting "obs 3 8  x y" into 3 fields gives "obs", "3", "8" and the rest "x y".
  Fields(const std::string& line, std::size_t fields) {
    std::size_t pos = 0;
    while (m_items.size() < fields) {
      pos = line.find_first_not_of(" \t", pos);
      if (pos == std::string::npos) return;
      // The last field has no blank behind it; std::min turns the npos into the line's end.
      const std::size_t end = std::min(line.find_first_of(" \t", pos), line.size());
      m_items.push_back(line.substr(pos, end - pos));
      pos = end;
    }
    const std::size_t rest = line.find_first_not_of(" \t", pos);
    if (rest != std::string::npos) m_rest = line.substr(rest);
  }
  std::size_t Count() const { return m_items.size(); }
  const std::string& Rest() const { return m_rest; }
  bool Is(std::size_t i, const char* word) const { return i < m_items.size() && m_items[i] == word; }
  // A missing field counts as a failed conversion, so the parsers can chain these calls without
  // checking indices.
  bool Int(std::size_t i, int& v) const {
    return i < m_items.size() && geometry::StringToInteger(m_items[i], v);
  }
  bool Dbl(std::size_t i, double& v) const {
    return i < m_items.size() && geometry::StringToDbl(m_items[i], v);
  }
  // Takes three neighbouring fields, in the x, y, z order that the free function Vec writes.
  bool Vec(std::size_t i, geometry::Vector3& v) const {
    return Dbl(i, v.x()) && Dbl(i + 1, v.y()) && Dbl(i + 2, v.z());
  }

 private:
  std::vector<std::string> m_items;
  std::string m_rest;
};

std::string Num(double v) {
  return geometry::FormatDouble(v);
}

std::string Vec(const geometry::Vector3& v) {
  return Num(v.x()) + " " + Num(v.y()) + " " + Num(v.z());
}

// A label on one line without leading or trailing blanks.
std::string CleanLabel(const std::string& label) {
  // Cut before trimming, so leading blanks use up part of the 16.
  std::string text = label.substr(0, kLabelChars);
  // A line break inside a label would split the record in two. "  A\tB " ends up as "A B".
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  const std::size_t begin = text.find_first_not_of(' ');
  // A blank label is stored as "-", and it also reads back as "-".
  if (begin == std::string::npos) return "-";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Fields 0 to 14: the kind, three integers, two vectors at 4 and 7, the pixel at 10 and 11, and
// the residual at 12. What follows is the label, so the rest of the line is left to the caller.
bool ParseColl(const Fields& f, CGCPColl& c) {
  return f.Count() == 15 && f.Int(1, c.nId) && f.Int(2, c.nImage) && f.Int(3, c.bUsed) &&
         f.Vec(4, c.ptGround) && f.Vec(7, c.ptModel) && f.Dbl(10, c.ptPixel.x()) &&
         f.Dbl(11, c.ptPixel.y()) && f.Vec(12, c.vResidual);
}

// Fields 0 to 15, with vectors at 3, 6 and 10 and the number of following "obs" lines last. This
// record has no free text, so anything left over is an error.
bool ParseEx(const Fields& f, int& id, CGCPCollEx& e, int& observations) {
  return f.Count() == 16 && f.Int(1, id) && f.Int(2, e.bUsed) && f.Vec(3, e.ptGround) &&
         f.Vec(6, e.vResidual) && f.Int(9, e.tiePoint.nId) && f.Vec(10, e.tiePoint.pt) &&
         f.Dbl(13, e.dStdDevXY) && f.Dbl(14, e.dStdDevZ) && f.Int(15, observations) && observations >= 0 &&
         f.Rest().empty();
}

bool ParseObs(const Fields& f, CSIFTColl& o) {
  return f.Count() == 5 && f.Rest().empty() && f.Is(0, "obs") && f.Int(1, o.nImage) && f.Int(2, o.nFeature) &&
         f.Dbl(3, o.x) && f.Dbl(4, o.y);
}

// The next line that holds a record (blank and comment lines skipped, "\r\n" taken as "\n").
bool NextRecord(std::istream& lines, std::string& line) {
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A '#' starts a comment in the first column only; the blank test before it also makes sure
    // that line[0] exists.
    if (line.find_first_not_of(" \t") != std::string::npos && line[0] != '#') return true;
  }
  return false;
}

}  // namespace

// A missing file is a valid empty set: it clears both maps and returns true. On a false return the
// caller's maps are unchanged.
bool geometry::ReadControlPointFile(const std::string& path, CGCPCollMap& collimations,
                                    CGCPCollExMap& points) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Here the existence of the file could not be determined, which is not the same as a missing
    // file.
    if (ec) return false;
    collimations.clear();
    points.clear();
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  if (text.size() > kMaxFileSize) return false;

  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line.rfind(kHeader, 0) != 0) return false;
  CGCPCollMap colls;
  CGCPCollExMap exs;
  bool complete = false;
  while (NextRecord(lines, line)) {
    // A record must start in the first column: with a leading blank the kind is empty and the file
    // is refused.
    const std::string kind = line.substr(0, line.find_first_of(" \t"));
    if (kind == "coll") {
      const Fields f(line, 15);
      CGCPColl c;
      if (!ParseColl(f, c)) return false;
      c.strLabel = CleanLabel(f.Rest());
      // emplace does not insert an id that is already there, so a repeated id fails the read. The
      // "ex" records follow the same rule in their own map.
      if (!colls.emplace(c.nId, c).second) return false;
    } else if (kind == "ex") {
      int id = 0, observations = 0;
      CGCPCollEx e;
      if (!ParseEx(Fields(line, 16), id, e, observations)) return false;
      // Every observation needs a line: a damaged count cannot make us reserve much.
      for (int k = 0; k < observations; ++k) {
        CSIFTColl o;
        // The announced number of "obs" lines must come next, with at most blank or comment lines
        // between them; another record there fails the read.
        if (!NextRecord(lines, line) || !ParseObs(Fields(line, 5), o)) return false;
        e.tiePoint.arrColl.push_back(o);
      }
      if (!exs.emplace(id, std::move(e)).second) return false;
    } else if (kind == "end" && line == "end") {
      // Anything after the end, or a file without it, is damage (a cut number still reads).
      if (NextRecord(lines, line)) return false;
      // The lines are used up at this point, so the loop ends at its next test.
      complete = true;
    } else {
      return false;
    }
  }
  if (!complete) return false;
  // Reached only after the closing "end" was seen.
  collimations = std::move(colls);
  points = std::move(exs);
  return true;
}

// Builds the whole text in memory and hands it over in one call. The ids come from the map keys,
// which are also what the reader uses as keys.
bool geometry::WriteControlPointFile(const std::string& path, const CGCPCollMap& collimations,
                                     const CGCPCollExMap& points) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [id, c] : collimations) {
    // The label is written last because it may contain blanks; it goes through CleanLabel here and
    // again on reading.
    text += "coll " + std::to_string(id) + " " + std::to_string(c.nImage) + " " + std::to_string(c.bUsed) +
            " " + Vec(c.ptGround) + " " + Vec(c.ptModel) + " " + Num(c.ptPixel.x()) + " " +
            Num(c.ptPixel.y()) + " " + Vec(c.vResidual) + " " + CleanLabel(c.strLabel) + "\n";
  }
  for (const auto& [id, e] : points) {
    // The observation count closes the line and must equal the number of "obs" lines written
    // below, since the reader relies on it.
    text += "ex " + std::to_string(id) + " " + std::to_string(e.bUsed) + " " + Vec(e.ptGround) + " " +
            Vec(e.vResidual) + " " + std::to_string(e.tiePoint.nId) + " " + Vec(e.tiePoint.pt) + " " +
            Num(e.dStdDevXY) + " " + Num(e.dStdDevZ) + " " + std::to_string(e.tiePoint.arrColl.size()) + "\n";
    for (const CSIFTColl& o : e.tiePoint.arrColl)
      text += "obs " + std::to_string(o.nImage) + " " + std::to_string(o.nFeature) + " " + Num(o.x) + " " +
              Num(o.y) + "\n";
  }
  // A file cut short lacks this line, which is how the reader tells it from a complete one.
  text += "end\n";
  return support::WriteTextFileAtomically(path, text);
}

// The four functions from here on share one format and differ in the file name inside the project
// folder.
bool geometry::ReadGcpFiles(const std::string& projectFolder, CGCPCollMap& collimations,
                            CGCPCollExMap& points) {
  return geometry::ReadControlPointFile(InFolder(projectFolder, "ControlPoints.gcp"), collimations, points);
}

bool geometry::ReadDcpFiles(const std::string& projectFolder, CGCPCollMap& collimations,
                            CGCPCollExMap& points) {
  return geometry::ReadControlPointFile(InFolder(projectFolder, "ControlPoints.dcp"), collimations, points);
}

bool geometry::WriteGcpFiles(const std::string& projectFolder, const CGCPCollMap& collimations,
                             const CGCPCollExMap& points) {
  return geometry::WriteControlPointFile(InFolder(projectFolder, "ControlPoints.gcp"), collimations, points);
}

bool geometry::WriteDcpFiles(const std::string& projectFolder, const CGCPCollMap& collimations,
                             const CGCPCollExMap& points) {
  return geometry::WriteControlPointFile(InFolder(projectFolder, "ControlPoints.dcp"), collimations, points);
}

}  // namespace pixolt
