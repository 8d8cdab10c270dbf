// The exterior orientations of the block: the "eo" table of the bundle folder and each image's
// interior and exterior orientation files beside its project copy.

#include "orientation/exterior_orientations.h"

#include <cstdio>
#include <filesystem>

#include "orientation/report_files.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "support/path_utils.h"

namespace pixolt {

void orientation::WriteExteriorOrientations(CPixoltDoc& doc) {
  using orientation::CFormat;
  if (!doc.m_pIdealPassport) return;
  const std::string folder = orientation::BundleFolder(doc);
  std::string table =
      CFormat("# Pixolt - v %s - Tessaro Software\n", orientation::ReportVersionText(PIXOLT_VERSION).c_str());
  table += "# External Orientations\n\n";
  table += CFormat("# %28s %16s %16s %16s %12s %12s %12s\n\n", "Image", "X/m", "Y/m", "Z/m", "Omega/rad",
                   "Phi/rad", "Kappa/rad");
  for (const CPixoltImage& img : doc.m_arrImages) {
    const std::string intPath = support::ReplaceExtension(img.GetPath(), "int");
    const std::string estPath = support::ReplaceExtension(img.GetPath(), "est");
    if (!img.m_pOrientationT || !img.m_bOriented) {
      std::error_code ec;
      std::filesystem::remove(intPath, ec);
      std::filesystem::remove(estPath, ec);
      continue;
    }
    COrientation o(*img.m_pOrientationT);
    o.SetN(geometry::Point3(o.GetN() + doc.m_ptOrigin));
    COrientation::WriteINT(intPath, *doc.m_pIdealPassport);
    o.WriteEST(estPath);
    const geometry::Vector3 angles =
        o.GetRotMat().ToEulerAnglesXYZ() + geometry::Vector3(0.0, 0.0, 0.0);  // no "-0.000000"
    table += CFormat("%30s ", img.GetName().c_str());
    table += CFormat("%16.6lf %16.6lf %16.6lf ", o.GetN().x(), o.GetN().y(), o.GetN().z());
    table += CFormat("%12.6lf %12.6lf %12.6lf\n", angles.x(), angles.y(), angles.z());
  }
  // A table that cannot be written leaves the per-image files standing.
  if (!folder.empty()) support::WriteTextFileAtomically(folder + doc.GetProjectName() + ".eo", table);
}

}  // namespace pixolt
