#pragma once
// The collimation of control points on an oriented block: the points and their image
// observations, the tie-point surface, and the automatic measurement of a point on the other
// photographs from one hand collimation. The collimation dialog and `pixolt-cli gcp` / `scale`
// work on this; the evaluation and the application to the images are stages of their own
// (georef/evaluate_stage.h, georef/apply_stage.h).

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vtkSmartPointer.h>
#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "geometry/control_points.h"
#include "geometry/multi_image_intersection.h"
#include "geometry/orientation.h"
#include "orientation/open_bro_iml.h"

class vtkCellLocator;
class vtkPolyData;

namespace pixolt {

class CPixoltDoc;

namespace georef {

enum class CollimationMode { Gcp = 1, ScaleModel = 100 };

enum class OpenStatus { Opened, NoDocument, BundleFilesUnreadable, ImageCountDiffers, ImageNamesDiffer };
// The message shown for a status other than Opened.
std::string OpenStatusMessage(OpenStatus status);

enum class MeasureStatus {
  Measured,      // the hand collimation and the automatic observations meet
  OutOfModel,    // the ray misses the tie-point surface
  NoMatch,       // no other photograph gave an observation, or the rays do not meet
  InvalidInput,  // unknown point, image that is not oriented, pixel outside the image
};
std::string MeasureStatusMessage(MeasureStatus status);

// One observation as the lists and files take it: image index and pixel (x right, y down).
struct PixelObservation {
  int nImage = 0;
  geometry::Point2 ptPixel;
};

class CCollimation {
 public:
  // Patches of the automatic measurement are this size (odd, so that the point is the centre).
  static constexpr int kTemplateSize = 49;
  // Candidates must show the prediction this far inside: the patch around it, and a few pixels
  // for the error of the prediction. Control points are often at the edge of the block, near
  // the borders of the photographs that see them.
  static constexpr int kMargin = kTemplateSize / 2 + 4;
  // The patch is rectified over this far around the point, and the match is searched as far
  // around the prediction less half the patch: further, repeated structures (the windows of a
  // facade) match in the wrong place.
  static constexpr int kReach = 48;
  // The smallest normalised correlation a match may have.
  static constexpr double kMinimumScore = 0.6;

  CCollimation();
  ~CCollimation();
  CCollimation(const CCollimation&) = delete;
  CCollimation& operator=(const CCollimation&) = delete;

  // Reads the bundle files, builds the surface and the intersection, reads the point files of
  // the mode (scale mode: points 0 and 1 at (0, 0, 0) and (5, 0, 0) when the file lacks them)
  // and creates the patch folder.
  OpenStatus Open(CPixoltDoc& doc, CollimationMode mode);

  CPixoltDoc& GetDoc() const { return *m_pDoc; }
  CollimationMode GetMode() const { return m_nMode; }
  int GetImageCount() const { return static_cast<int>(m_arrOrientations.size()); }
  // The bundle orientation of image i (an image the bundle did not orient has its interior and
  // its centre at the origin).
  const COrientation& GetOrientation(int i) const { return m_arrOrientations[static_cast<std::size_t>(i)]; }
  bool IsOriented(int i) const;
  const std::vector<std::string>& GetBundleImageNames() const { return m_files.arrImageNames; }
  std::string GetPatchFolder() const;

  // Adds a point with its ground coordinates (not collimated, not used); false when the ID is
  // taken.
  bool AddPoint(int id, const geometry::Point3& ground);
  // Clears the point's collimation and observations.
  void RemoveCollimation(int id);
  // Ticks or clears the point's use in the evaluation.
  void SetUsed(int id, bool used);

  // Hand collimation of point `id` on `image` at `pixel`, then the automatic measurement on
  // the other photographs. `patchFolder` (empty: none) receives the matched patches.
  MeasureStatus Collimate(int id, int image, const geometry::Point2& pixel, bool writePatches = true);
  // The point's observations as given (the first is the hand collimation), then the
  // intersection. False, and the collimation reset, when the rays do not meet.
  bool SetObservations(int id, const std::vector<PixelObservation>& observations);
  std::vector<PixelObservation> GetObservations(int id) const;

  // The intersection of a point's observations in the bundle frame.
  std::optional<geometry::Point3> Intersect(int id) const;
  // Where the ray of `pixel` on `image` meets the tie-point surface (beyond its edge: the plane
  // of the tie points nearest to the ray).
  std::optional<geometry::Point3> GroundGuess(int image, const geometry::Point2& pixel) const;
  // The normal of the tie-point surface's local plane at a point, nothing where it is not flat.
  std::optional<geometry::Vector3> SurfaceNormal(const geometry::Point3& point) const;
  // The pixel of a bundle-frame point on an image (nothing behind the camera).
  std::optional<geometry::Point2> Predict(int image, const geometry::Point3& point) const;

  bool WritePointFiles() const;

  // The state the dialog shows and the stages change.
  CGCPCollMap m_mapCollimations;
  CGCPCollExMap m_mapPoints;
  std::optional<Eigen::Matrix4d> m_transform;           // of the last evaluation
  std::vector<COrientation> m_arrAdjustedOrientations;  // of the last evaluation
  bool m_bDiverged = false;                             // the last evaluation did not converge
  bool m_bModified = false;

 private:
  // Where a ray that misses the triangulated surface meets the plane of the tie points nearest
  // to it.
  std::optional<geometry::Point3> GroundBeyondSurface(const geometry::Point3& centre,
                                                      const geometry::Vector3& ray) const;
  // The normal of the plane the points lie in, nothing when they do not spread as a plane.
  static std::optional<geometry::Vector3> PlaneNormal(const std::vector<geometry::Point3>& points);
  geometry::Point2 CentredOf(const geometry::Point2& pixel) const;
  geometry::Point2 PixelOf(const CSIFTColl& obs) const;
  // Observations of one photograph found by rectified patch matching, nothing when the
  // photograph cannot be read.
  std::optional<geometry::Point2> MatchOn(int image, const std::vector<geometry::Point3>& corners,
                                          const cv::Mat& patch, const std::string& patchPath) const;

  CPixoltDoc* m_pDoc = nullptr;
  CollimationMode m_nMode = CollimationMode::Gcp;
  orientation::BundleFiles m_files;
  std::vector<COrientation> m_arrOrientations;
  std::vector<bool> m_arrOriented;
  vtkSmartPointer<vtkPolyData> m_pSurface;
  vtkSmartPointer<vtkCellLocator> m_pGroundLocator;
  std::unique_ptr<CMultiImageIntersection> m_pIntersection;
};

}  // namespace georef

}  // namespace pixolt
