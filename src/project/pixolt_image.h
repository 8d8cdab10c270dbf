#pragma once
// One image record of a project: the project copy of a photograph and its orientations.

#include <memory>
#include <string>
#include <vector>

#include "geometry/orientation.h"

namespace pixolt {

class CArchive;
class CPixoltDoc;

namespace project {
// Feature index entry used by matching (not stored in the project file).
struct SIFTIndex {
  int nIndex = 0;
  int nValue = 0;
};
}  // namespace project

class CPixoltImage {
 public:
  CPixoltImage() = default;
  // Stores the path lower-cased and takes the title from it.
  CPixoltImage(CPixoltDoc* doc, const std::string& path);
  virtual ~CPixoltImage() = default;
  CPixoltImage(const CPixoltImage& other);
  // Copies everything but deep-copies both orientations.
  virtual CPixoltImage& operator=(const CPixoltImage& other);
  // Document, path, title, orientation flag, model name and the identity of m_pOrientationT.
  virtual bool operator==(const CPixoltImage& other) const;
  // Reads or writes one image record for the archive's file version (throws CArchiveException).
  virtual void Serialize(CArchive& ar, int fileVersion);

  // Path of the project copy of an image: folder + lower-cased title + ".tif".
  static std::string PathForTitle(const std::string& folder, const std::string& title);

  const std::string& GetPath() const { return m_strPath; }
  const std::string& GetName() const { return m_strName; }
  // Some file in the project's "models" folder contains the title and ends in ".vtp".
  bool IsReconstructed() const;
  // Both feature files ("key" and "keyRGB" beside the image path) exist.
  bool HasFeatures() const;

  CPixoltDoc* m_pDoc = nullptr;
  std::string m_strPath;
  std::string m_strName;
  int m_bOriented = 0;
  int m_bExcluded = 0;
  std::string m_strModelName;
  std::unique_ptr<COrientation> m_pOrientation;
  std::unique_ptr<COrientation> m_pOrientationT;
  std::vector<project::SIFTIndex> m_arrFeatures;
};

}  // namespace pixolt
