#include "reconstruction/pair_stereo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/gdal_roi.h"
#include "geometry/stereo_collinearity.h"
#include "reconstruction/plane_prior.h"
#include "reconstruction/rectification_context.h"

namespace pixolt {

namespace reconstruction {

namespace {

constexpr const char* kLowPoints =
    "***Uncalibrated rectification skipped due to low number of points in common***";
constexpr const char* kBadWarp = "***slave discarded due incorrect warped images***";

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive corners
};

Box Intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// A w x h window of `image` at (x, y); parts outside the image are zero.
cv::Mat CropPadded(const cv::Mat& image, int x, int y, int w, int h) {
  cv::Mat out = cv::Mat::zeros(h, w, image.type());
  const cv::Rect want(x, y, w, h);
  const cv::Rect have = want & cv::Rect(0, 0, image.cols, image.rows);
  if (have.area() > 0) image(have).copyTo(out(cv::Rect(have.x - x, have.y - y, have.width, have.height)));
  return out;
}

bool ReadRaster(const std::string& path, cv::Mat& image) {
  geometry::GdalDatasetPtr dataset = geometry::OpenGdalReadOnlyShared(path);
  return dataset && geometry::GDALExtractROI(dataset.get(), image);
}

double Bilinear(const cv::Mat& f, double x, double y) {
  const int x0 = std::clamp(int(std::floor(x)), 0, f.cols - 1);
  const int y0 = std::clamp(int(std::floor(y)), 0, f.rows - 1);
  const int x1 = std::min(x0 + 1, f.cols - 1);
  const int y1 = std::min(y0 + 1, f.rows - 1);
  const double ax = x - x0, ay = y - y0;
  return (1 - ay) * ((1 - ax) * f.at<float>(y0, x0) + ax * f.at<float>(y0, x1)) +
         ay * ((1 - ax) * f.at<float>(y1, x0) + ax * f.at<float>(y1, x1));
}

double Sample(const cv::Mat& image, double x, double y) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double ax = x - x0, ay = y - y0;
  const unsigned char* r0 = image.ptr<unsigned char>(y0);
  const unsigned char* r1 = image.ptr<unsigned char>(y0 + 1);
  return (1 - ay) * ((1 - ax) * r0[x0] + ax * r0[x0 + 1]) + ay * ((1 - ax) * r1[x0] + ax * r1[x0 + 1]);
}

// The plane d = a x + b y + c that the disparities `residual` (CV_16S, valid from -margin * 16,
// columns offset by `margin`) on top of `plane` fit from row `from` on, by least squares twice,
// the second time without the disparities farther than `tolerance` from the first fit.
PlaneDisparity FitPlane(const cv::Mat& residual, const PlaneDisparity& plane, int margin, int from,
                        double tolerance) {
  std::vector<cv::Vec3d> samples;
  for (int y = from; y < residual.rows; y += 2) {
    const short* e = residual.ptr<short>(y) + margin;
    for (int x = 0; x + 2 * margin < residual.cols; x += 2)
      if (e[x] >= -margin * 16) samples.emplace_back(x, y, e[x] / 16.0 * (1.0 - plane.a) + plane.At(x, y));
  }
  PlaneDisparity fit;
  for (int round = 0; round < 2; ++round) {
    cv::Mat A(0, 3, CV_64F), d(0, 1, CV_64F), abc;
    for (const cv::Vec3d& s : samples)
      if (round == 0 || std::abs(fit.At(s[0], s[1]) - s[2]) <= tolerance) {
        A.push_back(cv::Mat(cv::Matx13d(s[0], s[1], 1.0)));
        d.push_back(s[2]);
      }
    if (A.rows < 3 || !cv::solve(A, d, abc, cv::DECOMP_SVD)) return PlaneDisparity();
    fit.a = abc.at<double>(0);
    fit.b = abc.at<double>(1);
    fit.c = abc.at<double>(2);
  }
  fit.valid = std::isfinite(fit.a) && std::isfinite(fit.b) && std::isfinite(fit.c);
  return fit;
}

// The ground seen at a grazing angle below the tie points shifts by a pixel or more per row
// between the photographs, which no square window of the first pass follows. From the foot of
// the tie points (row `footRow`, disparity `footDisparity`) its disparity grows by some b pixels
// per row toward the near side: the rows below are matched again on the slave sheared by each b
// of a sweep (see kGroundShears), and the best one fills the pixels the first pass left without a
// disparity. The others then get the lowest short, as the untextured ones have; [lo, hi] grows
// to the disparities filled in. Stops early when `aborted` says so.
void MatchGround(cv::StereoSGBM& sgbm, int footRow, double footDisparity, cv::Point masterAt,
                 cv::Point slaveAt, const cv::Mat& warpedMaster, const cv::Mat& warpedSlave,
                 bool nearerIsGreater, int minDisparity, const std::function<bool()>& aborted, cv::Mat& raw,
                 double& lo, double& hi) {
  constexpr short none = std::numeric_limits<short>::min();
  const int cw = raw.cols, ch = raw.rows, margin = kGroundResidual;
  const int top = std::max(0, footRow - kGroundOverlapRows), rows = ch - top;
  if (ch - footRow < kGroundMinRows) return;
  const int wide = (2 * margin + cw + 15) / 16 * 16;
  sgbm.setMinDisparity(-margin);
  sgbm.setNumDisparities(2 * margin);
  sgbm.setUniquenessRatio(kGroundUniqueness);
  const cv::Mat master = CropPadded(warpedMaster, masterAt.x - margin, masterAt.y + top, wide, rows);
  cv::Mat best;
  PlaneDisparity bestPlane;
  int most = 0, first = 0;
  for (int k = 0; k <= kGroundShears; ++k) {
    if (aborted && aborted()) return;
    PlaneDisparity plane;
    plane.b = (nearerIsGreater ? 1.0 : -1.0) * k * kGroundShearStep;
    plane.c = footDisparity + plane.b * (top - footRow);  // in the band's rows
    cv::Mat residual;
    sgbm.compute(master, ShearOntoPlane(warpedSlave, plane, {slaveAt.x, slaveAt.y + top}, margin, wide, rows),
                 residual);
    const int matched =
        cv::countNonZero(residual(cv::Rect(margin, footRow - top, cw, ch - footRow)) >= -margin * 16);
    if (k == 0) first = matched;
    if (matched > most) most = matched, best = residual, bestPlane = plane;
  }
  if (bestPlane.b == 0.0 || most < kGroundMinShare * cw * (ch - footRow) || most < kGroundMinGain * first)
    return;
  // The shears step by a quarter pixel per row, tens of pixels apart at the bottom: the plane is
  // fitted to what the best one matched, and the rows matched again on it, nearer to the ground.
  bestPlane = FitPlane(best, bestPlane, margin, footRow - top, kGroundFitTolerance);
  if (!bestPlane.valid) return;
  sgbm.compute(
      master, ShearOntoPlane(warpedSlave, bestPlane, {slaveAt.x, slaveAt.y + top}, margin, wide, rows), best);
  const double toward = nearerIsGreater ? 1.0 : -1.0;
  for (int y = footRow; y < ch; ++y) {
    short* r = raw.ptr<short>(y);
    const short* e = best.ptr<short>(y - top) + margin;
    for (int x = 0; x < cw; ++x) {
      if (r[x] >= minDisparity * 16 || r[x] == none) continue;
      r[x] = none;
      if (e[x] < -margin * 16 || std::abs(e[x]) > kGroundKept * 16) continue;
      const double d = e[x] / 16.0 * (1.0 - bestPlane.a) + bestPlane.At(x, y - top);
      if (std::abs(d) > 2000.0 || (d - footDisparity) * toward < kGroundBeyondFoot) continue;
      r[x] = short(std::lround(16.0 * d));
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  }
}

}  // namespace

double RefineDisparity(const cv::Mat& master, const cv::Mat& slave, double x, double y, double d, double gx,
                       double gy, double* correlation) {
  constexpr int r = kRefineRadius;
  if (x - r < 0 || y - r < 0 || x + r + 1 >= master.cols || y + r + 1 >= master.rows) return d;
  constexpr int n = (2 * r + 1) * (2 * r + 1);
  double m[n];
  double meanM = 0.0;
  for (int j = -r, k = 0; j <= r; ++j)
    for (int i = -r; i <= r; ++i, ++k) meanM += m[k] = Sample(master, x + i, y + j);
  meanM /= n;
  cv::Vec3d p(d, gx, gy);  // disparity at the centre, its change per column and per row
  double fit = 0.0;        // correlation of the windows at p
  for (int iteration = 0; iteration < 8; ++iteration) {
    double sv[n], g[n], meanS = 0.0;
    cv::Vec3d meanJ(0, 0, 0);
    for (int j = -r, k = 0; j <= r; ++j)
      for (int i = -r; i <= r; ++i, ++k) {
        const double sx = x + i - (p[0] + p[1] * i + p[2] * j);
        if (sx - 1 < 0 || sx + 2 >= slave.cols) return d;
        meanS += sv[k] = Sample(slave, sx, y + j);
        g[k] = 0.5 * (Sample(slave, sx + 1, y + j) - Sample(slave, sx - 1, y + j));
        meanJ += g[k] * cv::Vec3d(1, i, j);
      }
    meanS /= n;
    meanJ /= n;
    // Deviations from the means, as for the shift alone: brightness offsets cancel out.
    cv::Matx33d JtJ = cv::Matx33d::zeros();
    cv::Vec3d Jtr(0, 0, 0);
    double mm = 0.0, ss = 0.0, ms = 0.0;
    for (int j = -r, k = 0; j <= r; ++j)
      for (int i = -r; i <= r; ++i, ++k) {
        const cv::Vec3d J = g[k] * cv::Vec3d(1, i, j) - meanJ;
        const double dm = m[k] - meanM, ds = sv[k] - meanS;
        JtJ += J * J.t();
        Jtr += (dm - ds) * J;
        mm += dm * dm, ss += ds * ds, ms += dm * ds;
      }
    fit = mm > 0.0 && ss > 0.0 ? ms / std::sqrt(mm * ss) : 0.0;
    if (JtJ(0, 0) < n * kRefineMinGradient * kRefineMinGradient) return d;  // too little texture
    cv::Vec3d delta;
    if (!cv::solve(JtJ, Jtr, delta, cv::DECOMP_CHOLESKY)) return d;
    p -= delta;
    if (std::abs(p[0] - d) > 1.0) return d;  // the matcher's answer stands; refinement diverged
    if (std::abs(delta[0]) < 0.005 && std::abs(delta[1]) < 0.001 && std::abs(delta[2]) < 0.001) break;
  }
  if (correlation) *correlation = fit;
  return p[0];
}

void ClearUntextured(cv::Mat& raw, const cv::Mat& master) {
  constexpr short none = std::numeric_limits<short>::min();
  cv::Mat grey, mean, square;
  master.convertTo(grey, CV_32F);
  cv::boxFilter(grey, mean, CV_32F, {kTextureWindow, kTextureWindow});
  cv::boxFilter(grey.mul(grey), square, CV_32F, {kTextureWindow, kTextureWindow});
  const float least = float(kMinTextureDeviation * kMinTextureDeviation);
  for (int y = 0; y < raw.rows; ++y) {
    const float* m = mean.ptr<float>(y);
    const float* q = square.ptr<float>(y);
    short* d = raw.ptr<short>(y);
    for (int x = 0; x < raw.cols; ++x)
      if (q[x] - m[x] * m[x] < least) d[x] = none;
  }
}

void DisparityWindow(int dmin, int dmax, int& minDisparity, int& numDisparities) {
  if (dmin < -512 && dmax > 511) {
    dmin = -512;
    dmax = 511;
  } else if (dmin < -512) {
    dmax = std::min(511, dmax - dmin - 512);
    dmin = -512;
  } else if (dmax > 511) {
    dmin = std::max(-512, 511 - (dmax - dmin));
    dmax = 511;
  }
  minDisparity = dmin % 16 == 0 ? dmin : dmin / 16 * 16 - 16;
  numDisparities = dmax - minDisparity + 1;
  if (numDisparities % 16 != 0) numDisparities = (numDisparities / 16 + 1) * 16;
  if (numDisparities <= 0) numDisparities = 16;
}

void SearchRange(int& dmin, int& dmax, bool nearerIsGreater) {
  dmin -= kDisparityMargin;
  dmax += kDisparityMargin;
  if (dmax - dmin >= kMinDisparitySpan) return;
  if (nearerIsGreater)
    dmax = dmin + kMinDisparitySpan;
  else
    dmin = dmax - kMinDisparitySpan;
}

int CellSplits(const geometry::Point3& cell, const geometry::Point3& next, const geometry::Point3& after,
               double footprint, int cells) {
  const geometry::Vector3 toNext(next - cell), toAfter(after - next);
  const double near = toNext.norm(), far = toAfter.norm(), span = std::max(1, cells) * footprint;
  if (!(near > kStretchedCell * span) || far > kEvenCells * near || near > kEvenCells * far) return 1;
  if (toNext.Dot(toAfter) < kStraightCells * near * far) return 1;  // an edge or a crease
  return std::min(kMaxCellSplits, int(std::lround(near / span)));
}

int SurfaceSpanCells(int step) {
  return std::max(1, (kSurfaceSpanPixels + step - 1) / std::max(1, step));
}

geometry::Point3 PointAtDistance(const COrientation& camera, const geometry::Point2& pixel, double distance) {
  return geometry::Point3(camera.GetN() + distance * camera.PixToVec3d(pixel));
}

int GridBorderCells(int step) {
  return std::max(1, (10 + step - 1) / std::max(1, step));
}

PairStereoResult RunPairStereo(const PairStereoInput& in, const std::function<bool()>& aborted) {
  PairStereoResult result;
  auto stop = [&] {
    if (aborted && aborted()) {
      result.status = PairStereoStatus::Aborted;
      return true;
    }
    return false;
  };
  auto skip = [&](const char* line) {
    if (line) result.log.emplace_back(line);
    result.status = PairStereoStatus::Skipped;
    return result;
  };
  if (!in.master || !in.slave || in.width <= 0 || in.height <= 0 || in.step <= 0) return skip(nullptr);
  const int W = in.width, H = in.height, step = in.step;
  const double s = std::max(1.0, in.scale);
  const int w = int(W / s), h = int(H / s);

  // Master photograph at full size, then both matching images at working size.
  cv::Mat colourImage(H, W, CV_8UC3);
  if (!ReadRaster(in.masterImagePath, colourImage)) return skip(nullptr);
  if (stop()) return result;
  cv::Mat masterGrey(h, w, CV_8UC1), slaveGrey(h, w, CV_8UC1);
  if (!ReadRaster(in.masterImagePath, masterGrey)) return skip(nullptr);
  if (!ReadRaster(in.slaveImagePath, slaveGrey)) return skip(nullptr);
  if (stop()) return result;
  if (in.correspondences.empty()) return skip(kLowPoints);

  // The pair's geometry must hold for enough tie points.
  std::vector<cv::Point2f> pm, ps;
  for (const PairCorrespondence& c : in.correspondences) {
    pm.emplace_back(float(c.master.x() / s), float(c.master.y() / s));
    ps.emplace_back(float(c.slave.x() / s), float(c.slave.y() / s));
  }
  std::vector<unsigned char> inlierMask;
  cv::Mat F;
  if (pm.size() >= 8) F = cv::findFundamentalMat(pm, ps, cv::FM_LMEDS, 1.0, 0.99, inlierMask);
  if (F.empty())
    return skip("***Uncalibrated rectification skipped: unable to evaluate fundamental matrix***");
  std::vector<int> inliers;
  for (std::size_t i = 0; i < inlierMask.size(); ++i)
    if (inlierMask[i]) inliers.push_back(int(i));
  if (inliers.size() < 16) return skip(kLowPoints);

  RectificationContext rect;
  rect.Init(in.master, in.slave);
  cv::Mat warpedMaster, warpedSlave;
  const int offset = rect.Rectify(masterGrey, slaveGrey, warpedMaster, warpedSlave);
  if (offset == RectificationContext::kRefused) return skip(nullptr);
  masterGrey.release();
  slaveGrey.release();
  if (stop()) return result;

  // Horizontal shift between the warped images at the tie points' mean distance.
  const geometry::Point3 P =
      in.master->GetN() + in.meanDistance * in.master->FidToVec3d(geometry::Point2(0, 0));
  geometry::Point2 pmP, psP;
  if (!in.master->Pt3dToPix(P, pmP) || !in.slave->Pt3dToPix(P, psP)) return skip(kBadWarp);
  const int dx = int(rect.ToRectified(0, pmP).x() - rect.ToRectified(1, psP).x());
  const int Wm = warpedMaster.cols, Hm = warpedMaster.rows, Ws = warpedSlave.cols, Hs = warpedSlave.rows;
  const Box I = Intersect({0, 0, Wm - 1, Hm - 1}, {dx, -offset, dx + Ws - 1, -offset + Hs - 1});
  if (I.right <= I.left || I.bottom <= I.top ||
      (I.right - I.left) * (I.bottom - I.top) < ((Wm - 1) / 4) * ((Hm - 1) / 4))
    return skip(kBadWarp);

  const int cw = ((I.right - I.left) / 4) * 4, ch = I.bottom - I.top + 1;
  cv::Mat masterCrop = CropPadded(warpedMaster, I.left, I.top, cw, ch);
  cv::Mat slaveCrop = CropPadded(warpedSlave, I.left - dx, I.top + offset, cw, ch);
  const int minNonZero = int(0.15 * cw * ch);
  if (cv::countNonZero(masterCrop) < minNonZero || cv::countNonZero(slaveCrop) < minNonZero)
    return skip(kBadWarp);

  // Disparity range of the inlier tie points, widened toward the near side.
  int dmin = std::numeric_limits<int>::max(), dmax = std::numeric_limits<int>::min();
  for (int i : inliers) {
    const geometry::Point2 a = rect.ToRectified(0, in.correspondences[i].master);
    const geometry::Point2 b = rect.ToRectified(1, in.correspondences[i].slave);
    const int d = int((a.x() - I.left) - (b.x() - (I.left - dx)));
    dmin = std::min(dmin, d);
    dmax = std::max(dmax, d);
  }
  // Which way disparities grow toward the master: from a point at half the tie points' distance.
  const geometry::Point3 N =
      in.master->GetN() + 0.5 * in.meanDistance * in.master->FidToVec3d(geometry::Point2(0, 0));
  geometry::Point2 pmN, psN;
  const bool nearerIsGreater = !in.master->Pt3dToPix(N, pmN) || !in.slave->Pt3dToPix(N, psN) ||
                               rect.ToRectified(0, pmN).x() - rect.ToRectified(1, psN).x() > dx;
  // The foot of the tie points: the row above which 95 % of them lie, and the median disparity
  // of their lowest tenth.
  std::vector<std::pair<double, double>> rowsAndDisparities;
  for (int i : inliers) {
    const geometry::Point2 a = rect.ToRectified(0, in.correspondences[i].master);
    const geometry::Point2 b = rect.ToRectified(1, in.correspondences[i].slave);
    rowsAndDisparities.emplace_back(a.y() - I.top, (a.x() - I.left) - (b.x() - (I.left - dx)));
  }
  std::sort(rowsAndDisparities.begin(), rowsAndDisparities.end());
  const std::size_t lowest = rowsAndDisparities.size() - rowsAndDisparities.size() / 20 - 1;
  const int footRow = int(rowsAndDisparities[lowest].first);
  std::vector<double> footDisparities;
  for (std::size_t k = rowsAndDisparities.size() * 9 / 10; k < rowsAndDisparities.size(); ++k)
    footDisparities.push_back(rowsAndDisparities[k].second);
  std::nth_element(footDisparities.begin(), footDisparities.begin() + footDisparities.size() / 2,
                   footDisparities.end());
  const double footDisparity = footDisparities[footDisparities.size() / 2];
  SearchRange(dmin, dmax, nearerIsGreater);
  int minDisparity = 0, numDisparities = 16;
  DisparityWindow(dmin, dmax, minDisparity, numDisparities);
  if (stop()) return result;

  result.log.push_back("starting matching with \"" + in.slaveTitle + "\" image...");
  // Smoothness penalties of 8 and 64 per pixel of the matching window. Four times these held the
  // disparity too stiff where the surface steps or slopes steeply (roof edges, walls, reveals):
  // at step 15 a nadir block lost 4 % of its surface, a facade had 1.13 instead of 1.02 GSD.
  // A window of 5 x 5 instead of 11 x 11 smears less of a surface over its neighbour across an
  // edge or a slope (the aggregation along the paths does the smoothing): on the facade, 0.87
  // -> 0.75 GSD and 2.5 % more of the surface at step 5, on the nadir block 4 % more.
  cv::Ptr<cv::StereoSGBM> sgbm = cv::StereoSGBM::create(
      minDisparity, numDisparities, kMatchWindow, 8 * kMatchWindow * kMatchWindow,
      64 * kMatchWindow * kMatchWindow, 2, 63, kMatchUniqueness, 40, 8, cv::StereoSGBM::MODE_SGBM);
  // The matcher leaves the first minDisparity + numDisparities columns of its left image and the
  // last -minDisparity ones without a disparity, a third of a crop for the usual range. The crops
  // are matched widened by those margins, taken from the warped images, so that the whole
  // overlap gets a disparity; the margins are cut off again afterwards.
  const int left = std::max(0, minDisparity + numDisparities);
  const int wide = (left + cw + std::max(0, -minDisparity) + 15) / 16 * 16;
  cv::Mat raw;
  {
    const cv::Mat masterWide = CropPadded(warpedMaster, I.left - left, I.top, wide, ch);
    const cv::Mat slaveWide = CropPadded(warpedSlave, I.left - dx - left, I.top + offset, wide, ch);
    cv::Mat rawWide;
    sgbm->compute(masterWide, slaveWide, rawWide);
    raw = rawWide(cv::Rect(left, 0, cw, ch)).clone();
  }
  if (stop()) return result;
  ClearUntextured(raw, masterCrop);
  double lo = minDisparity, hi = minDisparity + numDisparities;
  MatchGround(*sgbm, footRow, footDisparity, {I.left, I.top}, {I.left - dx, I.top + offset}, warpedMaster,
              warpedSlave, nearerIsGreater, minDisparity, aborted, raw, lo, hi);
  warpedMaster.release();
  warpedSlave.release();
  if (stop()) return result;
  cv::Mat disparity = cv::Mat::zeros(ch, cw, CV_32FC1);
  for (int y = 4; y < ch - 4; ++y)
    for (int x = 4; x < cw - 4; ++x) {
      const float d = raw.at<short>(y, x) / 16.0f;
      disparity.at<float>(y, x) = d >= float(lo) ? d : 0.0f;
    }

  // Triangulation of the grid but for its border.
  const int gw = W / step, gh = H / step, border = GridBorderCells(step);
  result.depth = cv::Mat::zeros(gh, gw, CV_32FC1);
  result.colour = cv::Mat::zeros(gh, gw, CV_8UC3);
  const CStereoCollinearity pair(*in.master, *in.slave);
  // Distance from the master centre to the surface at master pixel p (0: none).
  auto depthAt = [&](const geometry::Point2& p) {
    const geometry::Point2 r = rect.ToRectified(0, p);
    const geometry::Point2 q(r.x() - I.left, r.y() - I.top);
    const int xi = int(std::lround(q.x())), yi = int(std::lround(q.y()));
    if (xi < 1 || xi >= cw - 1 || yi < 1 || yi >= ch - 1) return 0.0f;
    if (q.x() < 0 || q.y() < 0 || q.x() > cw - 1 || q.y() > ch - 1) return 0.0f;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        if (masterCrop.at<unsigned char>(yi + j, xi + i) == 0) return 0.0f;
        const double rd = raw.at<short>(yi + j, xi + i) / 16.0;
        if (rd < lo || rd > hi) return 0.0f;
      }
    double d = Bilinear(disparity, q.x(), q.y());
    if (!(d > lo && d <= hi)) return 0.0f;
    // The matcher's sub-pixel step leans toward whole pixels, by up to a quarter pixel in
    // patches, and its square window fits a slanted surface badly: refined on the grey values
    // with the disparity's slope, from the matcher's disparities kRefineSlopeSpan pixels either
    // side, the depth follows the surface instead.
    constexpr int span = kRefineSlopeSpan;
    auto slope = [&](int u, int v) {
      if (xi - span < 0 || yi - span < 0 || xi + span >= cw || yi + span >= ch) return 0.0;
      const double a = raw.at<short>(yi - span * v, xi - span * u) / 16.0;
      const double b = raw.at<short>(yi + span * v, xi + span * u) / 16.0;
      return a >= lo && a <= hi && b >= lo && b <= hi ? (b - a) / (2.0 * span) : 0.0;
    };
    double correlation = 1.0;
    d = RefineDisparity(masterCrop, slaveCrop, q.x(), q.y(), d, slope(1, 0), slope(0, 1), &correlation);
    if (correlation < kRefineMinCorrelation) return 0.0f;  // the windows do not show the same surface
    const geometry::Point2 sr(q.x() - d + I.left - dx, q.y() + I.top + offset);
    const geometry::Point2 sp = rect.FromRectifiedSlave(sr);
    if (sp.x() < 10 || sp.x() > W - 10 || sp.y() < 10 || sp.y() > H - 10) return 0.0f;
    geometry::Point3 X;
    if (!pair.Intersect(p, sp, X)) return 0.0f;
    return float((X - in.master->GetN()).norm());
  };
  for (int gy = border; gy <= gh - border - 1; ++gy) {
    if (stop()) return result;
    for (int gx = border; gx <= gw - border - 1; ++gx)
      result.depth.at<float>(gy, gx) = depthAt(geometry::Point2(gx * step + 0.5, gy * step + 0.5));
  }
  // Cells whose surface the master sees at a grazing angle: the next cell's point lies more than
  // kStretchedCell times the cell's footprint (step pixels at the cell's distance) away, and
  // the surface runs on smoothly to the cell after (no step in depth). Such a cell is sampled
  // again between its corner and the next cell, so that the points lie about a footprint apart
  // on the surface too.
  const double focal = in.master->GetFocalPixels();
  auto pointAt = [&](int gx, int gy) {
    return PointAtDistance(*in.master, geometry::Point2(gx * step + 0.5, gy * step + 0.5),
                           result.depth.at<float>(gy, gx));
  };
  const int span = SurfaceSpanCells(step);
  auto splitsOver = [&](int gx, int gy, int ux, int uy, int cells) {
    const int ax = gx + cells * ux, ay = gy + cells * uy, bx = gx + 2 * cells * ux, by = gy + 2 * cells * uy;
    if (bx < 0 || by < 0 || bx >= gw || by >= gh) return 1;
    if (result.depth.at<float>(gy + uy, gx + ux) == 0.0f) return 1;
    if (result.depth.at<float>(ay, ax) == 0.0f || result.depth.at<float>(by, bx) == 0.0f) return 1;
    return CellSplits(pointAt(gx, gy), pointAt(ax, ay), pointAt(bx, by),
                      step * result.depth.at<float>(gy, gx) / focal, cells);
  };
  // Samples along one direction: judged over one cell where that gives samples, else over the
  // span (`judged`: the cells the surface was judged over).
  auto splits = [&](int gx, int gy, int ux, int uy, int& judged) {
    const int overCell = splitsOver(gx, gy, ux, uy, 1);
    judged = overCell > 1 || span == 1 ? 1 : span;
    return judged == 1 ? overCell : splitsOver(gx, gy, ux, uy, span);
  };
  std::vector<float> extra;
  for (int gy = border; gy <= gh - border - 1; ++gy) {
    if (stop()) return result;
    for (int gx = border; gx <= gw - border - 1; ++gx) {
      if (result.depth.at<float>(gy, gx) == 0.0f) continue;
      int jx = 1, jy = 1;
      const int nx = splits(gx, gy, 1, 0, jx), ny = splits(gx, gy, 0, 1, jy);
      // A sample lies near the distance interpolated from the cell to the next cells, within
      // kSplitTolerance of the change over the cells the surface was judged on, or the matcher
      // strayed there.
      const float t0 = result.depth.at<float>(gy, gx);
      const float tx = nx > 1 ? result.depth.at<float>(gy, gx + 1) : t0;
      const float ty = ny > 1 ? result.depth.at<float>(gy + 1, gx) : t0;
      auto change = [&](int ux, int uy, int judged) {
        return std::abs(result.depth.at<float>(gy + judged * uy, gx + judged * ux) - t0);
      };
      const float tolerance =
          kSplitTolerance * std::max(nx > 1 ? change(1, 0, jx) : 0.0f, ny > 1 ? change(0, 1, jy) : 0.0f);
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
          if (i == 0 && j == 0) continue;
          const geometry::Point2 p(gx * step + 0.5 + double(i * step) / nx,
                                   gy * step + 0.5 + double(j * step) / ny);
          const float t = depthAt(p);
          if (t == 0.0f) continue;
          const float fx = float(i) / float(nx), fy = float(j) / float(ny);
          if (std::abs(t - (t0 + fx * (tx - t0) + fy * (ty - t0))) > tolerance) continue;
          const cv::Vec3b bgr =
              colourImage.at<cv::Vec3b>(std::min(int(p.y()), H - 1), std::min(int(p.x()), W - 1));
          extra.insert(extra.end(),
                       {float(p.x()), float(p.y()), t, float(bgr[0]), float(bgr[1]), float(bgr[2])});
        }
    }
  }
  if (!extra.empty()) result.extra = cv::Mat(int(extra.size() / 6), 6, CV_32FC1, extra.data()).clone();
  for (int gy = 0; gy < gh; ++gy)
    for (int gx = 0; gx < gw; ++gx)
      result.colour.at<cv::Vec3b>(gy, gx) =
          colourImage.at<cv::Vec3b>(std::min(gy * step, H - 1), std::min(gx * step, W - 1));
  cv::imencode(".jpg", colourImage, result.masterJpeg, {cv::IMWRITE_JPEG_QUALITY, 92});
  result.status = PairStereoStatus::Done;
  return result;
}

}  // namespace reconstruction

}  // namespace pixolt
