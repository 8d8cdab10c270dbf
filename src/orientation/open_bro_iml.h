#pragma once
// The bundle files of a project read together: the image list the engine wrote (".iml") and
// the bundle result (".bro", see geometry/bundle_result.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/orientation.h"
#include "geometry/tie_point.h"
#include "passport/camera_passport.h"

namespace pixolt {

namespace orientation {
// Per image in the engine's (the project's) order.
struct BundleFiles {
  std::vector<std::string> arrImageNames;           // image paths as the image list names them
  std::vector<CSIFTPoint> arrTiePoints;             // points seen by two images or more, ids from 0
  std::vector<std::vector<int>> arrImageTiePoints;  // indices into arrTiePoints seen by the image
  std::vector<std::unique_ptr<CCameraPassport>> arrPassports;  // a copy of the given passport each
  // The bundle orientation (interior from the given passport without distortion); nothing for
  // an image the bundle did not orient.
  std::vector<std::optional<COrientation>> arrOrientations;
};

// Reads both files; false (and `files` untouched) when either is missing or damaged or they do
// not list the same number of images. Callers give the project's ideal passport: the bundle
// worked on images resampled to it.
bool Open_BRO_IML(const std::string& resultPath, const std::string& imageListPath,
                  const CCameraPassport& passport, BundleFiles& files);
}  // namespace orientation

}  // namespace pixolt
