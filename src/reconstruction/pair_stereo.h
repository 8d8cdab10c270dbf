#pragma once
// The stereo work of one pair, free of shared state so that pairs run side by side: the pair's
// geometry is checked with a fundamental matrix, both images are rectified, matched by
// semi-global block matching, and a regular grid of master pixels is triangulated. What follows
// (coverage masks, region filter, the model file) depends on the pairs before and is done in
// pair order by the caller.

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "geometry/math_types.h"
#include "geometry/orientation.h"

namespace pixolt {

namespace reconstruction {

// One tie point seen by master and slave, in full-resolution pixels (x right, y down).
struct PairCorrespondence {
  geometry::Point2 master;
  geometry::Point2 slave;
};

struct PairStereoInput {
  std::string masterImagePath;  // project copies (GeoTIFF)
  std::string slaveImagePath;
  std::string slaveTitle;  // for the log line of the matching
  int width = 0;           // passport raster, full-resolution pixels
  int height = 0;
  double scale = 1.0;  // working scale s: matching images are (int)(W / s) x (int)(H / s)
  int step = 15;       // grid spacing in full-resolution pixels
  // Georeferenced orientations (rectification, triangulation).
  const COrientation* master = nullptr;
  const COrientation* slave = nullptr;
  std::vector<PairCorrespondence> correspondences;
  double meanDistance = 0.0;  // of the correspondences' tie points from the master centre
};

enum class PairStereoStatus { Done, Skipped, Aborted };

struct PairStereoResult {
  PairStereoStatus status = PairStereoStatus::Skipped;
  // Log lines of the pair, in order, for the caller to log when the pair's turn comes.
  std::vector<std::string> log;
  // Per grid cell ((W / step) x (H / step), cell (gx, gy) at pixel (gx * step, gy * step)):
  // distance from the master centre to the triangulated point (0 = none) and the master's colour.
  cv::Mat depth;   // CV_32FC1
  cv::Mat colour;  // CV_8UC3, blue-green-red
  // Points between the cells where the master sees the surface at a grazing angle, one per row
  // (CV_32FC1, 6 columns): master pixel x and y, distance from the master centre, blue, green, red.
  cv::Mat extra;
  // The master photograph as JPEG, for the model's "jpg" file.
  std::vector<unsigned char> masterJpeg;
};

// The point at `distance` from the camera's centre along the ray of `pixel`: how the depths of a
// PairStereoResult become points.
geometry::Point3 PointAtDistance(const COrientation& camera, const geometry::Point2& pixel, double distance);

// Semi-global matching window, [minDisparity, minDisparity + numDisparities), from the range
// [dmin, dmax] the correspondences need: limited to -512..511 keeping its width, minDisparity a
// multiple of 16 at or below dmin, numDisparities a multiple of 16 (at least 16).
void DisparityWindow(int dmin, int dmax, int& minDisparity, int& numDisparities);

// The disparities to search, from the range [dmin, dmax] of a pair's tie points: that range
// with a margin of 32 on either side and, when narrower than 384, widened to 384 on the side of
// the surfaces nearer than the tie points (`nearerIsGreater`: there disparities grow). Near
// surfaces often have no tie points (the ground in front of a facade, seen at a grazing angle,
// changes too much from one photograph to the next); surfaces beyond the farthest tie point
// are rare.
constexpr int kDisparityMargin = 32;
constexpr int kMinDisparitySpan = 384;
void SearchRange(int& dmin, int& dmax, bool nearerIsGreater);

// Side of the semi-global matcher's window, pixels.
constexpr int kMatchWindow = 5;

// Grid cells left empty along each raster border: those within 10 pixels, where neither image
// has a full matching window (at least one cell). A border counted in cells would grow with the
// square of the step and leave no cell at all for a coarse grid.
int GridBorderCells(int step);

// Clears the matcher's disparities `raw` (CV_16S, 16ths of a pixel) of a master crop where the
// master's grey values vary by less than kMinTextureDeviation (standard deviation) over the
// kTextureWindow square around the pixel: sky and burnt-out highlights. The matcher gives them a
// disparity all the same, smoothed in from their edges, and both photographs agree on it, so they
// came out as fans of points behind the roofs. Cleared pixels get the lowest short.
constexpr int kTextureWindow = 11;
constexpr double kMinTextureDeviation = 0.7;
void ClearUntextured(cv::Mat& raw, const cv::Mat& master);

// The ground seen at a grazing angle below the tie points (in front of a facade, photographs held
// upright) is matched again on the slave sheared onto it: the rows below the tie points' foot,
// when kGroundMinRows or more are left (and kGroundOverlapRows above it for the matcher's
// context); shears of 0 to kGroundShears times kGroundShearStep pixels per row, disparities within
// kGroundResidual of the shear's. The best shear must match kGroundMinShare of those rows' pixels
// and kGroundMinGain times what no shear matches; the plane fitted to its disparities (within
// kGroundFitTolerance) is matched once more, and of that only the disparities within kGroundKept
// of the plane and kGroundBeyondFoot or more nearer than the foot fill the first pass's holes.
constexpr int kGroundMinRows = 32;
constexpr int kGroundOverlapRows = 16;
constexpr double kGroundShearStep = 0.25;
constexpr int kGroundShears = 12;
constexpr int kGroundResidual = 32;
constexpr double kGroundMinShare = 0.1;
constexpr double kGroundMinGain = 1.25;
constexpr double kGroundFitTolerance = 3.0;
constexpr int kGroundKept = 4;
constexpr double kGroundBeyondFoot = 8.0;
// The first pass keeps a disparity whose cost beats every other by kMatchUniqueness percent. At
// 10 it kept ambiguous matches on repeated texture and beside depth steps, a large part of the
// error's tail: at 15 the mean fell from 0.35 to 0.31 GSD at step 15 on a nadir block (0.43 -> 0.37
// at step 5) and from 0.71 to 0.63 on a facade, for about 1 % of the nadir surface.
constexpr int kMatchUniqueness = 15;
// The ground passes keep only disparities whose cost beats every other by kGroundUniqueness
// percent. Sheared onto a plane, the ground's texture repeats along the rows
// and an ambiguous match counts for a wrong shear and pulls the fitted plane; stricter, the
// facade block kept 89 instead of 85.5 % of its surface at step 5, its mean 0.71 GSD.
constexpr int kGroundUniqueness = 20;

// Samples of a grid cell along one grid direction, from the points of the cell, the next cell and
// the one after in that direction, and the cell's footprint (step pixels at its distance): where
// the next point lies more than kStretchedCell footprints away (the master sees the surface at a
// grazing angle), as many as footprints fit in between, at most kMaxCellSplits; 1 where the
// surface does not run on evenly and straight over the three cells (the two spacings more than
// kEvenCells apart, the cosine of their turn under kStraightCells: an edge, a crease, a step).
// A sample is kept within kSplitTolerance times the change of distance from the cell to the next
// of the distance interpolated between them. The ground at the foot of a facade, seen from eye
// height, stretches over some nine footprints a cell: four samples left a third of it uncovered
// (at step 15 the facade block had 84.7 % of its surface, with eight 86.2 %). Eight samples of a
// false match hold together, though, where four were dropped as outliers: kept anywhere between
// the cells' distances they took a nadir block from 0.48 to 0.51 GSD at step 5.
constexpr double kStretchedCell = 1.5;
constexpr int kMaxCellSplits = 8;
constexpr float kSplitTolerance = 0.25f;
constexpr double kEvenCells = 1.5;
constexpr double kStraightCells = 0.95;
int CellSplits(const geometry::Point3& cell, const geometry::Point3& next, const geometry::Point3& after,
               double footprint, int cells = 1);

// With `cells` above 1, `next` and `after` lie `cells` and twice `cells` cells away and the result
// is still per cell. A fine grid judges the surface where one cell does not give samples again over
// SurfaceSpanCells, at least kSurfaceSpanPixels: the matcher's disparities are as noisy at any
// step, and at step 5 two thirds of the grazing cells looked uneven from cell to cell (the facade
// block's ground: 83.9 -> 85.5 % at step 5).
constexpr int kSurfaceSpanPixels = 15;
int SurfaceSpanCells(int step);

// Least-squares refinement of a disparity `d` at the master point (x, y) of two row-aligned
// 8-bit images (slave point (x - d, y)): the disparity plane over the window, d + gx i + gy j at
// (x + i, y + j), that best fits the slave to the master in grey values, by Gauss-Newton on
// bilinear samples from the slopes `gx`, `gy` (disparity per column and per row); the plane's
// value at (x, y) is the answer. It removes the matcher's bias toward whole pixels and the bias of
// a square window on a slanted surface (a wall seen from above, the ground seen from eye height:
// at step 5 a nadir block 0.485 -> 0.437 GSD, a facade block 0.706 -> 0.686, shift alone being the
// former figures). Gives `d` back where the window leaves an image, the texture is too weak or
// the refinement strays more than a pixel; otherwise sets `correlation` (when given) to the
// normalised cross-correlation of the master window and the slave window at the answer. Under
// kRefineMinCorrelation the windows do not show the same surface, whatever the matcher's costs
// said: dropping those took the step-5 means from 0.686 to 0.668 GSD (facade) and 0.437 to 0.426
// (nadir), the completeness within 0.1 %. Square windows could not judge that on slanted
// surfaces: the same threshold on them cost the facade block's ground 14 % of its surface.
constexpr int kRefineRadius = 5;
constexpr double kRefineMinGradient = 1.0;  // mean grey-level gradient per pixel
constexpr int kRefineSlopeSpan = 3;         // pixels either side for the starting slopes
constexpr double kRefineMinCorrelation = 0.5;
double RefineDisparity(const cv::Mat& master, const cv::Mat& slave, double x, double y, double d,
                       double gx = 0.0, double gy = 0.0, double* correlation = nullptr);

// The pair's stereo; `aborted` is polled between steps and in long loops.
PairStereoResult RunPairStereo(const PairStereoInput& in, const std::function<bool()>& aborted);

}  // namespace reconstruction

}  // namespace pixolt
