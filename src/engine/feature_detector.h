#pragma once
// SIFT features of one image, reduced to a pixel budget, at full-resolution coordinates.

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "engine/engine_files.h"
#include "engine/image_reader.h"

namespace pixolt {

namespace engine {

struct DetectorOptions {
  int maxFeatures = 8000;  // positions kept, coarse octaves first (each with all its orientations)
  double contrastThreshold = 0.02;
};

// Detects on an image already read. Deterministic: keypoints are ordered by response with a
// complete tie-break, whatever the order the detector produced them in; with more positions than
// maxFeatures, those of the coarsest octaves are kept.
void DetectFeatures(const ReducedImage& image, const DetectorOptions& options, FeatureSet& features,
                    std::vector<Rgb>& colours);

// A keypoint of the scale space of `image` (pixels of the reduced image, as the detector gives
// them) in full-resolution pixels with their centres at integers.
cv::Point2d FeaturePosition(const cv::KeyPoint& k, const ReducedImage& image);

// Reads, detects and writes "key" and "keyRGB" beside the image. Returns the feature count,
// or -1 when the image could not be read or the files not written.
int DetectAndWriteFeatures(const std::string& imagePath, long long maxPixels, const DetectorOptions& options);

}  // namespace engine

}  // namespace pixolt
