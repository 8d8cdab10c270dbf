/*
 * Writes a project's state as plain text to the caller's stream, reading the document without
 * changing it. The general lines come first, then the passport block when there is one, a line per
 * image, and the origin, mean GSD and any project information at the end. Floating-point values
 * pass through a small printf-style formatter, so their decimals are fixed and the stream's own
 * precision is left alone. No state is kept between calls.
 */
#include "cli/project_report.h"

#include <cstdio>
#include <string>

#include "project/pixolt_doc.h"
#include "project/project_info_text.h"

namespace pixolt {

namespace cli {

namespace {
// Takes up to three doubles; a format that uses fewer ignores the zeros passed for the rest. Each
// conversion must be for a double, so integers go straight to the stream instead. Text beyond 255
// characters is cut off.
std::string Format(const char* fmt, double a, double b = 0, double c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// The flags are independent, so the words add up: an oriented image that is also excluded reads
// "imported, bundled, excluded".
std::string ImageStates(const CPixoltImage& img) {
  std::string s = "imported";
  if (img.m_bOriented) s += ", bundled";
  if (img.IsReconstructed()) s += ", reconstructed";
  if (img.m_bExcluded) s += ", excluded";
  if (img.HasFeatures()) s += ", features";
  return s;
}
}  // namespace

void PrintProjectReport(const CPixoltDoc& doc, std::ostream& out) {
  out << "Project: " << doc.GetPathName() << "\n";
  out << "File version: " << doc.m_nFileVersion << (doc.m_bMicroProject ? " (micro project)" : "") << "\n";
  out << "Passport file: " << doc.m_strPassportFile << "\n";
  // A project without a passport still gets its report, just without this block.
  if (const CCameraPassport* p = doc.m_pPassport.get()) {
    const auto d = p->GetDisplayDistortion();
    out << "  Camera: " << p->m_strCameraName << " sn " << p->m_strCameraSN << "\n";
    out << "  Lens: " << p->m_nNominalFocal << " mm sn " << p->m_strLensSN << "\n";
    out << "  Raster: " << p->m_nWidth << " x " << p->m_nHeight << " pixels\n";
    out << Format("  Focal length: %.4f mm = %.2f pixels, pixel size %.7f mm\n", p->m_dFocal,
                  p->GetFocalPixels(), p->m_dPixelSize);
    out << Format("  Principal point: %.2f, %.2f pixels\n", p->m_dPPX, p->m_dPPY);
    // Five coefficients need two calls, as Format takes three values at most; the line break is in
    // the second.
    out << Format("  Distortion K1 %.6g K2 %.6g K3 %.6g", d[0], d[1], d[2])
        << Format(" P1 %.6g P2 %.6g\n", d[3], d[4]);
    out << "  Calibration date: " << p->m_strDate << "\n";
  }
  int oriented = 0;
  for (const auto& img : doc.m_arrImages) oriented += img.m_bOriented ? 1 : 0;
  out << "Images: " << doc.m_arrImages.size() << " (" << oriented << " bundled)\n";
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
    const auto& img = doc.m_arrImages[i];
    out << "  " << i << " " << img.GetName() << ": " << ImageStates(img);
    // Tests the pointer that is about to be dereferenced, not the m_bOriented flag that supplies
    // the word "bundled".
    if (img.m_pOrientation) {
      const geometry::Point3& n = img.m_pOrientation->GetN();
      out << Format(" centre %.4f %.4f %.4f", n.x(), n.y(), n.z());
    }
    out << "\n";
  }
  out << Format("Origin: %.3f %.3f %.3f\n", doc.m_ptOrigin.x(), doc.m_ptOrigin.y(), doc.m_ptOrigin.z());
  out << Format("Mean GSD: %.6f\n", doc.m_dMeanGSD);
  const std::string info = project::ProjectInfoText(doc);
  if (!info.empty()) out << "Project information:\n" << info;
}

}  // namespace cli

}  // namespace pixolt
