/*
 * Turns one image record into archive bytes and back, and looks on disk for results computed from
 * the image. The title is the key: the path is not stored, so loading rebuilds it from the title
 * and the document's project folder, and the search for models goes by the title too. The record
 * owns both orientations, so copying it clones them. The oriented flag is read before the
 * orientations because it decides whether their values are kept.
 */
#include "project/pixolt_image.h"

#include <filesystem>

#include "geometry/archive.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"

namespace pixolt {

namespace fs = std::filesystem;

// The parts are joined without a separator, so folder must already end with one: "/p/" and "Site1"
// give "/p/site1.tif".
std::string CPixoltImage::PathForTitle(const std::string& folder, const std::string& title) {
  // Only the file name is lower-cased: the folder is the user's and the file system minds case.
  return folder + support::ToLower(title) + ".tif";
}

CPixoltImage::CPixoltImage(CPixoltDoc* doc, const std::string& path)
    : m_pDoc(doc), m_strPath(support::FolderOf(path) + support::ToLower(fs::path(path).filename().string())) {
  // Taken from the lower-cased path, so "/p/IMG_1.TIF" gives the title "img_1".
  m_strName = support::FileTitle(m_strPath);
}

CPixoltImage::CPixoltImage(const CPixoltImage& other) {
  *this = other;
}

CPixoltImage& CPixoltImage::operator=(const CPixoltImage& other) {
  if (this == &other) return *this;
  m_pDoc = other.m_pDoc;
  m_strPath = other.m_strPath;
  m_strName = other.m_strName;
  m_bOriented = other.m_bOriented;
  m_strModelName = other.m_strModelName;
  m_bExcluded = other.m_bExcluded;
  m_arrFeatures = other.m_arrFeatures;
  // A null source also clears an orientation this image held before the assignment.
  m_pOrientation = other.m_pOrientation ? std::make_unique<COrientation>(*other.m_pOrientation) : nullptr;
  m_pOrientationT = other.m_pOrientationT ? std::make_unique<COrientation>(*other.m_pOrientationT) : nullptr;
  return *this;
}

bool CPixoltImage::operator==(const CPixoltImage& other) const {
  return m_pDoc == other.m_pDoc && m_strPath == other.m_strPath && m_strName == other.m_strName &&
         m_bOriented == other.m_bOriented && m_strModelName == other.m_strModelName &&
         m_pOrientationT.get() == other.m_pOrientationT.get();
}

namespace {
void WriteOrientation(CArchive& ar, const COrientation* o, bool oriented) {
  // Unoriented images still fill the slot, with a default centre and rotation.
  const COrientation fallback;
  const COrientation& src = (oriented && o) ? *o : fallback;
  const geometry::Point3& n = src.GetN();
  ar.WriteDouble(n.x());
  ar.WriteDouble(n.y());
  ar.WriteDouble(n.z());
  for (double v : src.GetRotMatRows()) ar.WriteDouble(v);
}

std::unique_ptr<COrientation> ReadOrientation(CArchive& ar, bool oriented, const CCameraPassport* ideal) {
  geometry::Point3 n;
  n.x() = ar.ReadDouble();
  n.y() = ar.ReadDouble();
  n.z() = ar.ReadDouble();
  std::array<double, 9> rows;
  for (double& v : rows) v = ar.ReadDouble();
  // All twelve doubles are consumed before this test because the writer fills the slot for
  // unoriented images too. Returning sooner would leave the archive in the middle of the record.
  if (!oriented) return nullptr;
  auto o = std::make_unique<COrientation>(1);
  if (ideal) o->BuildINTWithoutDistortion(*ideal, 0);
  o->SetN(n);
  o->SetRotMatRows(rows);
  return o;
}
}  // namespace

// Writing ignores fileVersion and produces a single layout. Reading takes each field only from the
// version that introduced it: a version 102 record yields the title, a one-byte flag, the model
// name and one orientation, and leaves the other members as they were, apart from the rebuilt
// path.
void CPixoltImage::Serialize(CArchive& ar, int fileVersion) {
  if (ar.IsStoring()) {
    ar.WriteString(m_strName);
    ar.WriteInt(m_bOriented);
    ar.WriteString(m_strModelName);
    WriteOrientation(ar, m_pOrientation.get(), m_bOriented != 0);
    WriteOrientation(ar, m_pOrientationT.get(), m_bOriented != 0);
    ar.WriteInt(m_bExcluded);
    return;
  }
  if (fileVersion < 100) return;
  m_strName = ar.ReadString();
  if (fileVersion >= 104) {
    m_bOriented = ar.ReadInt() != 0 ? 1 : 0;
  } else {
    m_bOriented = ar.ReadByte() != 0 ? 1 : 0;
  }
  m_strPath = PathForTitle(m_pDoc ? m_pDoc->GetProjectFolder() : std::string(), m_strName);
  if (fileVersion >= 101) m_strModelName = ar.ReadString();
  const CCameraPassport* ideal = m_pDoc ? m_pDoc->m_pIdealPassport.get() : nullptr;
  if (fileVersion >= 102) {
    m_pOrientation.reset();
    m_pOrientation = ReadOrientation(ar, m_bOriented != 0, ideal);
  }
  if (fileVersion >= 103) {
    m_pOrientationT.reset();
    m_pOrientationT = ReadOrientation(ar, m_bOriented != 0, ideal);
  }
  if (fileVersion >= 105) m_bExcluded = ar.ReadInt() != 0 ? 1 : 0;
}

bool CPixoltImage::IsReconstructed() const {
  if (m_strName.empty() || !m_pDoc) return false;
  const fs::path models = fs::path(m_pDoc->GetProjectFolder()) / "models";
  std::error_code ec;
  // The error_code overloads do not throw: a missing "models" folder sets ec, the loop ends and
  // the answer is false.
  for (fs::directory_iterator it(models, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (support::EqualsNoCase(support::ExtensionOf(name), "vtp") && support::ContainsNoCase(name, m_strName))
      return true;
  }
  return false;
}

bool CPixoltImage::HasFeatures() const {
  std::error_code ec;
  return fs::exists(support::ReplaceExtension(m_strPath, "key"), ec) &&
         fs::exists(support::ReplaceExtension(m_strPath, "keyRGB"), ec);
}

}  // namespace pixolt
