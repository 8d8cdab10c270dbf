#pragma once
// Making a Fotrix container from a per-image model file (".vtp", local frame, origin in its field
// data), the image's project copy and its orientation.

#include <string>

#include "geometry/orientation.h"

namespace pixolt {

namespace fotrix {

enum class FotrixCreateStatus {
  Written,
  BadModel,     // the model file cannot be read or has no points
  BadPhoto,     // the project copy cannot be read, or its raster is not the passport's
  BadCamera,    // no usable interior orientation
  WriteFailed,  // the container could not be written (the old one kept)
};

struct FotrixCreateInput {
  std::string modelPath;    // per-image model (.vtp)
  std::string imagePath;    // project copy of the photograph (undistorted to the ideal camera)
  std::string projectName;  // recorded so that a container of another project is recognised
  std::string imageTitle;
  geometry::PassportInterior passport;  // the ideal camera of the project copies
  COrientation orientation;             // scaled orientation, local frame
  std::string outputPath;
  int jpegQuality = 92;
};

FotrixCreateStatus FotrixCreate(const FotrixCreateInput& input);

}  // namespace fotrix

}  // namespace pixolt
