/*
 * Gathers the model points, the photograph and its orientation into one FotrixModel and writes it
 * as a container. The steps run in a fixed order: the interior orientation comes first because its
 * width and height are what the photograph is checked against and read into. The first step that
 * fails decides the returned status, and writing comes last, so an earlier failure leaves the
 * output path untouched.
 */
#include "fotrix/fotrix_create.h"

#include <opencv2/imgcodecs.hpp>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include "fotrix/fotrix_model.h"
#include "geometry/gdal_roi.h"
#include "geometry/vtp_io.h"
#include "support/path_utils.h"

namespace pixolt {

namespace fotrix {

FotrixCreateStatus FotrixCreate(const FotrixCreateInput& input) {
  FotrixModel model;
  model.projectName = input.projectName;
  model.imageTitle = input.imageTitle;
  model.modelTitle = support::FileTitle(input.modelPath);
  model.orientation = input.orientation;
  // The copies are undistorted to the ideal camera: its interior is the photograph's.
  if (!model.orientation.HasInterior() && !model.orientation.BuildINTWithoutDistortion(input.passport))
    return FotrixCreateStatus::BadCamera;

  geometry::VtpFileContent vtp;
  if (!geometry::ReadVtpPolyData(input.modelPath, vtp) || !vtp.polyData ||
      vtp.polyData->GetNumberOfPoints() == 0)
    return FotrixCreateStatus::BadModel;
  // The origin is stored apart and not added to the points, which stay in the local frame.
  model.origin = vtp.origin;
  vtkPoints* points = vtp.polyData->GetPoints();
  vtkDataArray* colours = vtp.polyData->GetPointData()->GetArray("RGB");
  // Colours are optional: an RGB array without exactly three components is treated as missing, and
  // the points then become white.
  if (colours && colours->GetNumberOfComponents() != 3) colours = nullptr;
  model.points.resize(std::size_t(points->GetNumberOfPoints()));
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
    FotrixPoint& p = model.points[std::size_t(i)];
    double xyz[3];
    points->GetPoint(i, xyz);
    p.position = geometry::Point3(xyz[0], xyz[1], xyz[2]);
    for (int c = 0; c < 3; ++c)
      p.rgb[c] = colours ? static_cast<std::uint8_t>(colours->GetComponent(i, c)) : std::uint8_t{255};
  }

  geometry::GdalDatasetPtr dataset = geometry::OpenGdalReadOnlyShared(input.imagePath);
  // The orientation's pixel values hold for one raster size only, so a photograph of another size
  // is refused, not resampled.
  if (!dataset || dataset->GetRasterXSize() != model.orientation.GetWidth() ||
      dataset->GetRasterYSize() != model.orientation.GetHeight())
    return FotrixCreateStatus::BadPhoto;
  cv::Mat photo(model.orientation.GetHeight(), model.orientation.GetWidth(), CV_8UC3);
  if (!geometry::GDALExtractROI(dataset.get(), photo)) return FotrixCreateStatus::BadPhoto;
  // The photograph is stored as JPEG bytes, so its size in the container depends on jpegQuality.
  if (!cv::imencode(".jpg", photo, model.photo, {cv::IMWRITE_JPEG_QUALITY, input.jpegQuality}))
    return FotrixCreateStatus::BadPhoto;
  model.photoEncoding = kPhotoJpeg;

  return WriteFotrixModel(input.outputPath, model) ? FotrixCreateStatus::Written
                                                   : FotrixCreateStatus::WriteFailed;
}

}  // namespace fotrix

}  // namespace pixolt
