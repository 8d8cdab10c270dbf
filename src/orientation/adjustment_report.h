#pragma once
// The report of the adjustment with control points ("atout_t" in the bundle folder): a text of
// fixed layout with the settings, the counts, the cameras, every image's exterior orientation
// before and after, the adjusted points and the image residuals in micrometres.

#include <optional>
#include <string>
#include <vector>

#include "adjustment/tssba.h"
#include "geometry/orientation.h"

namespace pixolt {

class CCameraPassport;

namespace orientation {

struct AdjustmentReportData {
  struct Ray {
    int nImage = 0;
    double dResX = 0.0;  // the adjustment's residual, pixels
    double dResY = 0.0;
    double dResLength = 0.0;
  };
  struct TiePoint {
    int nId = 0;
    geometry::Point3 pt;  // adjusted, local frame
    std::vector<Ray> arrRays;
  };
  struct ControlObservation {
    int nImage = 0;
    geometry::Point2 ptPixel;  // measured pixel
  };
  struct ControlPoint {
    int nId = 0;
    geometry::Point3 ptGround;                       // local frame (ground minus origin)
    std::optional<geometry::Point3> ptIntersection;  // of its rays through the adjusted orientations
    geometry::Vector3 vResidual;                     // ground - intersection (local)
    std::vector<ControlObservation> arrObs;
  };

  std::string strVersion;  // the header's version text
  adjustment::Settings settings;
  int nIterations = 0;
  double dSeconds = 0.0;
  const CCameraPassport* pPassport = nullptr;  // the ideal passport: camera, pixel size
  geometry::Point3 ptOrigin;
  std::vector<std::string> arrTitles;        // one per image
  std::vector<COrientation> arrApproximate;  // one per image, local frame
  std::vector<COrientation> arrAdjusted;     // one per image, local frame
  std::vector<TiePoint> arrTiePoints;
  std::vector<ControlPoint> arrControlPoints;
};

// Root mean square and mean of image residual rows, micrometres.
struct ResidualStatistics {
  int nRows = 0;
  double dRmsX = 0.0;
  double dRmsY = 0.0;
  double dMeanX = 0.0;
  double dMeanY = 0.0;
};

// Over the residual rows of all images, tie and control points alike.
ResidualStatistics SummaryResiduals(const AdjustmentReportData& data);

std::string ComposeAdjustmentReport(const AdjustmentReportData& data);

}  // namespace orientation

}  // namespace pixolt
