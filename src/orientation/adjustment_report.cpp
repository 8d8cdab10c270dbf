/*
 * Turns the results of an adjustment into one text report with a fixed layout.
 * ComposeAdjustmentReport appends the sections in order to a single string and takes everything
 * from the data it is given; it runs no adjustment. Image residuals pass through ImageRows, which
 * puts tie and control points into one row type in micrometres, and then through Statistics, both
 * per image and, by SummaryResiduals, for the whole block. The title list sets the number of
 * images, and the other lists refer to images by their index in it. Coordinates are kept in the
 * local frame and get the project origin added only when printed.
 */
#include "orientation/adjustment_report.h"

#include <cmath>
#include <limits>

#include "orientation/report_files.h"
#include "passport/camera_passport.h"

namespace pixolt {

namespace orientation {
namespace {

// One line of an image's residual table, with tie and control points in the same form so that
// Statistics can treat them alike.
struct ResidualRow {
  int nId = 0;
  double dX = 0.0;  // micrometres
  double dY = 0.0;
  double dLength = 0.0;
  // Points to a string literal, so rows can be copied freely. The codes are those of the legend
  // printed under the object point coordinates.
  const char* szType = "in";
};

// An image's orientation of a list that should hold one per image; a fresh one when it does not.
const COrientation& At(const std::vector<COrientation>& list, std::size_t image) {
  // Static because a reference to it is returned; it has to outlive the call.
  static const COrientation none;
  return image < list.size() ? list[image] : none;
}

// Millimetres per pixel. Without a passport it is 0, which makes every micrometre value in the
// report 0 as well.
double PixelSize(const AdjustmentReportData& data) {
  return data.pPassport ? data.pPassport->m_dPixelSize : 0.0;
}

// The residual rows of one image: its tie points, then its control points.
std::vector<ResidualRow> ImageRows(const AdjustmentReportData& data, int image) {
  // Micrometres per pixel: a pixel size of 0.0045 mm gives 4.5, so a residual of 2 pixels prints
  // as 9.
  const double micrometres = PixelSize(data) * 1000.0;
  std::vector<ResidualRow> rows;
  for (const auto& tp : data.arrTiePoints)
    for (const auto& ray : tp.arrRays)
      if (ray.nImage == image)
        rows.push_back(
            {tp.nId, ray.dResX * micrometres, ray.dResY * micrometres, ray.dResLength * micrometres, "in"});
  // Tie point residuals arrive ready from the adjustment, but those of control points are worked
  // out here by projecting the ground point through the adjusted orientation.
  const COrientation& adjusted = At(data.arrAdjusted, static_cast<std::size_t>(image));
  for (const auto& cp : data.arrControlPoints) {
    for (const auto& obs : cp.arrObs) {
      geometry::Point2 projected;
      // A control point that does not project into the image gives no row, so it is left out of
      // the number of points and the statistics too.
      if (obs.nImage != image || !adjusted.Pt3dToPix(cp.ptGround, projected)) continue;
      // Projected minus measured: a point projected at x = 320 and measured at 318 gives +2
      // pixels.
      const double x = (projected.x() - obs.ptPixel.x()) * micrometres;
      const double y = (projected.y() - obs.ptPixel.y()) * micrometres;
      rows.push_back({cp.nId, x, y, std::hypot(x, y), "co"});
    }
  }
  return rows;
}

// RMS and mean are taken per axis over the rows given. The RMS is about zero and not about the
// mean, so a constant shift shows up in both.
ResidualStatistics Statistics(const std::vector<ResidualRow>& rows) {
  ResidualStatistics s;
  s.nRows = static_cast<int>(rows.size());
  // Leaves the zeros of the defaults for an image without rows and avoids a division by zero
  // below.
  if (rows.empty()) return s;
  for (const ResidualRow& r : rows) {
    // Until the loop ends the RMS fields hold sums of squares and the mean fields hold plain sums.
    s.dRmsX += r.dX * r.dX;
    s.dRmsY += r.dY * r.dY;
    s.dMeanX += r.dX;
    s.dMeanY += r.dY;
  }
  const double n = static_cast<double>(rows.size());
  s.dRmsX = std::sqrt(s.dRmsX / n);
  s.dRmsY = std::sqrt(s.dRmsY / n);
  s.dMeanX /= n;
  s.dMeanY /= n;
  return s;
}

const char* Title(const AdjustmentReportData& data, int image) {
  // An index outside the list gives an empty title instead of an invalid access. The pointer
  // belongs to the string in data and is valid only while that list stays unchanged.
  return image >= 0 && image < static_cast<int>(data.arrTitles.size()) ? data.arrTitles[image].c_str() : "";
}

std::string Id(int id) {
  return std::to_string(id);
}

// Counts the measurements themselves, so a control observation counts here even when ImageRows
// drops it because it does not project. The two numbers can therefore differ for one image.
int ImageObservations(const AdjustmentReportData& data, int image) {
  int count = 0;
  for (const auto& tp : data.arrTiePoints)
    for (const auto& ray : tp.arrRays) count += ray.nImage == image ? 1 : 0;
  for (const auto& cp : data.arrControlPoints)
    for (const auto& obs : cp.arrObs) count += obs.nImage == image ? 1 : 0;
  return count;
}

// Appends one image's block with the approximate value, the change and the adjusted value of the
// three centre coordinates and three angles. The image index must be within the title list; a
// missing orientation is replaced by a fresh one through At.
void ExteriorOrientation(std::string& out, const AdjustmentReportData& data, std::size_t image) {
  const COrientation& approx = At(data.arrApproximate, image);
  const COrientation& adjusted = At(data.arrAdjusted, image);
  // "+ 0.0" turns a negative zero (of an exact rotation) into "0.000000".
  const geometry::Vector3 a = approx.GetRotMat().ToEulerAnglesXYZ() + geometry::Vector3(0.0, 0.0, 0.0);
  const geometry::Vector3 b = adjusted.GetRotMat().ToEulerAnglesXYZ() + geometry::Vector3(0.0, 0.0, 0.0);
  const geometry::Point3& o = data.ptOrigin;
  // The formats are kept in arrays so that the loops below can pair each row label with component
  // k of the vector.
  const char* position[3] = {"   Xo         %16.6lf %16.6lf %16.6lf\n",
                             "   Yo         %16.6lf %16.6lf %16.6lf\n",
                             "   Zo         %16.6lf %16.6lf %16.6lf\n"};
  const char* angle[3] = {"   Omega      %16.6lf %16.6lf %16.6lf\n",
                          "   Phi        %16.6lf %16.6lf %16.6lf\n",
                          "   Kappa      %16.6lf %16.6lf %16.6lf\n"};
  out += CFormat("\nImage ID: %s\n\n", data.arrTitles[image].c_str());
  out += CFormat("   Name       %16s %16s %16s\n\n", "Approx.", "Change", "Adjusted");
  // The origin is added to both positions but not to the change, where it would cancel: local X 1
  // and 1.5 with origin 100 print as 101, 0.5 and 101.5.
  for (int k = 0; k < 3; ++k)
    out += CFormat(position[k], approx.GetN()[k] + o[k], adjusted.GetN()[k] - approx.GetN()[k],
                   adjusted.GetN()[k] + o[k]);
  // Angles are printed in the unit the rotation matrix returns, without conversion.
  for (int k = 0; k < 3; ++k) out += CFormat(angle[k], a[k], b[k] - a[k], b[k]);
}

// NaN marks a control point without an intersection. It survives the addition of the origin, so
// the row stays in the table and shows no made-up coordinates.
geometry::Point3 Intersection(const AdjustmentReportData::ControlPoint& cp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return cp.ptIntersection ? *cp.ptIntersection : geometry::Point3(nan, nan, nan);
}

}  // namespace

// Pools the rows of all images before taking the statistics, so an image weighs as much as it has
// rows. With x residuals of 3 in one image and 0, 0 in another the RMS is sqrt(9 / 3) = 1.73,
// where the average of the two image values would be 1.5.
ResidualStatistics SummaryResiduals(const AdjustmentReportData& data) {
  std::vector<ResidualRow> all;
  for (std::size_t i = 0; i < data.arrTitles.size(); ++i) {
    const auto rows = ImageRows(data, static_cast<int>(i));
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return Statistics(all);
}

// Layout and wording are compared literally by the tests, so a changed space, label or width means
// changing the expected text as well.
std::string ComposeAdjustmentReport(const AdjustmentReportData& data) {
  const adjustment::Settings& s = data.settings;
  const int n = static_cast<int>(data.arrTitles.size());
  const int T = static_cast<int>(data.arrTiePoints.size());
  const int C = static_cast<int>(data.arrControlPoints.size());
  // Tie point rays only; the measurements of control points are not in this sum.
  int rays = 0;
  for (const auto& tp : data.arrTiePoints) rays += static_cast<int>(tp.arrRays.size());
  const geometry::Point3& origin = data.ptOrigin;

  std::string out = CFormat("# Pixolt - v %s - Tessaro Software\n", data.strVersion.c_str());
  out += "# Bundle Adjustment Output Report\n";

  out += "\nLeast-squares parameters\n";
  out += "========================\n";
  out += CFormat("Convergence limit                       :  %e\n", s.dConvergence);
  out += CFormat("Minimum number of iterations            :  %d\n", s.nMinIterations);
  out += CFormat("Maximum number of iterations            :  %d\n", s.nMaxIterations);
  // Printed as a whole number: the cast drops any fraction.
  out += CFormat("Standard deviation of unit weight (pix) :  %d\n", static_cast<int>(s.dSigma0));

  out += "\nNumber of rays per object point\n";
  out += "===============================\n\n";
  out += CFormat("%16s: <Image ID> ... [<number of rays>]\n\n", "<Point ID>");
  for (const auto& tp : data.arrTiePoints) {
    out += CFormat("%16s: ", Id(tp.nId).c_str());
    for (const auto& ray : tp.arrRays) out += CFormat("%s ", Title(data, ray.nImage));
    out += CFormat("[%d]\n", static_cast<int>(tp.arrRays.size()));
  }

  out += "\nNumber of rays per image\n";
  out += "===============================\n\n";
  out += CFormat("%16s: <number of rays>\n\n", "<Image ID>");
  // Control point measurements count here, unlike in the table above, which lists tie points
  // alone.
  for (int i = 0; i < n; ++i)
    out += CFormat("%16s: %d\n", data.arrTitles[i].c_str(), ImageObservations(data, i));

  out += "\nData defined for adjustment\n";
  out += "===========================\n\n";
  out += CFormat("Images                : %d\n", n);
  out += CFormat("Exterior orientations : %d\n", n);
  out += CFormat("Object points (total) : %d\n", T + C);
  out += CFormat("Intersection points   : %d\n", T);
  out += CFormat("Control points        : %d\n", C);

  out += "\nNumber of observations, unknowns and redundancy\n";
  out += "===============================================\n\n";
  out += "Observations:\n";
  // Each tie point ray gives two observations, its x and its y.
  out += CFormat("   Total number of observations :%8d\n", 2 * rays);
  out += "\nUnknowns:                           total        thereof\n";
  out += "                                              obs.     eli.\n";
  // The coordinates of control points count as unknowns and as observed at the same time, which is
  // why 3 * C stands in the second column.
  out += CFormat("   Object point coordinates     :%8d %8d %8d\n", 3 * (T + C), 3 * C, 0);
  // All six parameters of each image are counted as observed too.
  out += CFormat("   Exterior orientations        :%8d %8d %8d\n", 6 * n, 6 * n, 0);
  out += CFormat("   Total number of unknowns     :%8d %8d %8d\n", 3 * (T + C) + 6 * n, 6 * n + 3 * C, 0);
  // Observed values plus image observations minus unknowns; the 6 * n of the orientations would
  // stand on both sides and is left out. With 6 rays, 3 tie points and 1 control point: 3 + 12 -
  // 12 = 3. The control terms cancel, so the value depends on tie points only.
  out += CFormat("\nRedundancy                      :%8d\n", 3 * C + 2 * rays - 3 * (T + C));

  out += "\n===============================================\n";
  out += "*** Iteration criterion limit has been reached.\n";
  out += "===============================================\n\n";
  out += CFormat("Number of iterations: %d\n", data.nIterations);
  out += CFormat("Total cpu time for bundle adjustment : %.1lf\n\n", data.dSeconds);

  out += "Cameras\n";
  out += "=======\n\n";
  // Without a passport the section keeps its heading and has no entries.
  if (const CCameraPassport* p = data.pPassport) {
    out += CFormat("Camera Name            : %s\n", p->m_strCameraName.c_str());
    out += CFormat("Camera S/N             : %s\n", p->m_strCameraSN.c_str());
    out += CFormat("Calibration Date       : %s\n", p->m_strDate.c_str());
    out += "Camera type            : frame - pinhole\n";
    out += CFormat("Focal length (mm)      : %lf\n", p->m_dFocal);
    // Offsets from the integer half of the raster, the centre the import resamples to.
    const int centreX = p->m_nWidth / 2, centreY = p->m_nHeight / 2;
    // Millimetres from the centre. The Y line below subtracts the other way round because pixel
    // rows count downwards while the printed Y points up.
    out += CFormat("Principal point X (mm) : %lf\n", (p->m_dPPX - centreX) * p->m_dPixelSize);
    out += CFormat("Principal point Y (mm) : %lf\n", (centreY - p->m_dPPY) * p->m_dPixelSize);
    out += CFormat("Pixel size (mm)        : %lf\n", p->m_dPixelSize);
    out += CFormat("Image width (mm)       : %lf\n", p->m_nWidth * p->m_dPixelSize);
    out += CFormat("Image height (mm)      : %lf\n", p->m_nHeight * p->m_dPixelSize);
  }

  out += "\nExterior orientations\n";
  out += "=====================\n";
  for (std::size_t i = 0; i < data.arrTitles.size(); ++i) ExteriorOrientation(out, data, i);

  out += "\nObject point coordinates\n";
  out += "========================\n";
  out += "Object point type:\n";
  out += "in=intersection, co=control point, ch=check point\n\n";
  out += CFormat("%16s %16s %16s %16s %10s\n\n", "Point ID", "X/m", "Y/m", "Z/m", "Point Type");
  for (const auto& tp : data.arrTiePoints)
    out += CFormat("%16s %16.6lf %16.6lf %16.6lf %10s\n", Id(tp.nId).c_str(), tp.pt.x() + origin.x(),
                   tp.pt.y() + origin.y(), tp.pt.z() + origin.z(), "in");
  // Control points are listed with the position their rays intersect at, not with their given
  // ground coordinates.
  for (const auto& cp : data.arrControlPoints) {
    const geometry::Point3 P = Intersection(cp);
    out += CFormat("%16s %16.6lf %16.6lf %16.6lf %10s\n", Id(cp.nId).c_str(), P.x() + origin.x(),
                   P.y() + origin.y(), P.z() + origin.z(), "co");
  }

  out += "\nResiduals of image coords\n";
  out += "=========================\n";
  for (int i = 0; i < n; ++i) {
    out += CFormat("\nImage ID : %s\n\n", data.arrTitles[i].c_str());
    out += CFormat("%16s %12s %12s %12s %10s\n\n", "Point ID", "vx/um", "vy/um", "|v|/um", "Point Type");
    // The same rows feed the table and the statistics under it, so the two always agree.
    const auto rows = ImageRows(data, i);
    for (const ResidualRow& r : rows)
      out +=
          CFormat("%16s %12.6lf %12.6lf %12.6lf %10s\n", Id(r.nId).c_str(), r.dX, r.dY, r.dLength, r.szType);
    const ResidualStatistics st = Statistics(rows);
    out += CFormat("\nNumber of points     : %d\n", st.nRows);
    out += CFormat("RMS of residuals     : %12.6lf %12.6lf\n", st.dRmsX, st.dRmsY);
    out += CFormat("Average of residuals : %12.6lf %12.6lf\n", st.dMeanX, st.dMeanY);
  }

  const ResidualStatistics all = SummaryResiduals(data);
  out += "\nSummary for all image points of all images\n";
  out += "==========================================\n\n";
  out += CFormat("Total number of points : %d\n", all.nRows);
  out += CFormat("                         %12s %12s\n", "vx/um", "vy/um");
  out += CFormat("RMS of residuals       : %12.6lf %12.6lf\n", all.dRmsX, all.dRmsY);
  out += CFormat("Average of residuals   : %12.6lf %12.6lf\n", all.dMeanX, all.dMeanY);

  // The whole section is left out when there are no control points, and the report then ends with
  // the summary.
  if (C > 0) {
    out += "\n\nControl point residuals\n";
    out += "=======================\n\n";
    out += CFormat("%16s %16s %16s %16s %12s %12s %12s\n\n", "Point ID", "X/m", "Y/m", "Z/m", "vX/m", "vY/m",
                   "vZ/m");
    for (const auto& cp : data.arrControlPoints) {
      const geometry::Point3 P = Intersection(cp);
      // The residual is a difference of two local points, so it is printed without the origin.
      out += CFormat("%16s %16.6lf %16.6lf %16.6lf %12.6lf %12.6lf %12.6lf\n", Id(cp.nId).c_str(),
                     P.x() + origin.x(), P.y() + origin.y(), P.z() + origin.z(), cp.vResidual.x(),
                     cp.vResidual.y(), cp.vResidual.z());
    }
  }
  return out;
}

}  // namespace orientation

}  // namespace pixolt
