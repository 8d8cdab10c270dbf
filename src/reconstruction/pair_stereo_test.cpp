// The pieces of the pair stereo and the merge that carry its accuracy: the sub-pixel refinement
// of a disparity, and the registration of a model onto the reference.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <opencv2/imgproc.hpp>

#include "reconstruction/multi_image_reconstruction.h"
#include "reconstruction/pair_stereo.h"

namespace pixolt::reconstruction {

namespace {

// Smooth random texture, and the same shifted left by the disparity `shift` + gx (x - 80) +
// gy (y - 60) (slave x = master x - disparity): a plane slanted away from the cameras.
void TexturedPair(double shift, cv::Mat& master, cv::Mat& slave, double gx = 0.0, double gy = 0.0) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> grey(0, 255);
  cv::Mat noise(120, 160, CV_8UC1);
  for (int y = 0; y < noise.rows; ++y)
    for (int x = 0; x < noise.cols; ++x)
      noise.at<unsigned char>(y, x) = static_cast<unsigned char>(grey(random));
  cv::GaussianBlur(noise, master, {0, 0}, 1.5);
  cv::normalize(master, master, 0, 255, cv::NORM_MINMAX);
  // From slave to master: x = (xs + shift - 80 gx - 60 gy + gy y) / (1 - gx).
  const double k = 1.0 / (1.0 - gx);
  const cv::Mat toMaster = (cv::Mat_<double>(2, 3) << k, gy * k, (shift - 80 * gx - 60 * gy) * k, 0, 1, 0);
  cv::warpAffine(master, slave, toMaster, master.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REFLECT);
}

// A wavy surface sampled on a grid of `spacing`, as a point cloud.
vtkSmartPointer<vtkPolyData> Surface(double spacing, const Eigen::Vector3d& offset) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (double y = 0; y <= 20.0; y += spacing)
    for (double x = 0; x <= 20.0; x += spacing)
      points->InsertNextPoint(x + offset.x(), y + offset.y(),
                              std::sin(x * 0.7) + std::cos(y * 0.5) + 0.05 * x * y / 20.0 + offset.z());
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(points);
  return cloud;
}

}  // namespace

TEST(PairStereo, RefinementFindsTheSubPixelDisparityOfASlantedSurfaceAndKeepsWhatItCannotImprove) {
  struct Case {
    const char* name;
    double shift;   // true disparity at (80, 60)
    double gx, gy;  // its true slopes
    double start;   // the matcher's answer
    double sx, sy;  // the slopes the refinement starts from
    bool flat;      // no texture
    double x;       // master point
    double expect;  // refined answer
    double tolerance;
  };
  const Case cases[] = {
      // Bilinear samples leave a few hundredths of a pixel (more between the pixels, where they
      // smooth the master less than the slave); the matcher's answer was a quarter off. With a
      // fixed slope of zero the slanted cases miss by up to a tenth.
      {"whole-pixel answer refined", 3.3, 0, 0, 3.0, 0, 0, false, 80.4, 3.3, 0.08},
      {"half a pixel off", 7.75, 0, 0, 8.25, 0, 0, false, 60.0, 7.75, 0.06},
      {"already right", 2.0, 0, 0, 2.0, 0, 0, false, 90.0, 2.0, 0.02},
      {"slanted along the rows", 3.3, 0.3, 0, 3.0, 0, 0, false, 80.0, 3.3, 0.06},
      {"slanted across the rows", 3.3, 0, 0.4, 3.0, 0, 0, false, 80.0, 3.3, 0.06},
      {"steep ground, from the matcher's slope", 3.3, 0.05, 2.0, 3.0, 0, 1.8, false, 80.0, 3.3, 0.06},
      {"no texture: kept", 3.3, 0, 0, 3.0, 0, 0, true, 80.0, 3.0, 1e-12},
      {"window off the image: kept", 3.3, 0, 0, 3.0, 0, 0, false, 3.0, 3.0, 1e-12},
  };
  for (const Case& c : cases) {
    cv::Mat master, slave;
    TexturedPair(c.shift, master, slave, c.gx, c.gy);
    if (c.flat) master.setTo(128), slave.setTo(128);
    EXPECT_NEAR(RefineDisparity(master, slave, c.x, 60.0, c.start, c.sx, c.sy), c.expect, c.tolerance)
        << c.name;
  }
}

TEST(PairStereo, RefinementTellsHowWellTheWindowsCorrelate) {
  cv::Mat master, slave, other;
  TexturedPair(3.3, master, slave, 0.3, 0.0);
  double same = 0.0, different = 1.0, untouched = 7.0;
  RefineDisparity(master, slave, 80.0, 60.0, 3.0, 0.0, 0.0, &same);
  EXPECT_GT(same, 0.95);
  // The slave drowned in noise of its own: the refinement stays near the answer, the windows
  // correlate poorly.
  cv::Mat noise(slave.size(), CV_16SC1);
  cv::theRNG().state = 7;
  cv::randn(noise, 0, 120);
  cv::Mat noisy;
  slave.convertTo(noisy, CV_16SC1);
  noisy += noise;
  noisy.convertTo(other, CV_8UC1);
  RefineDisparity(master, other, 80.0, 60.0, 3.0, 0.0, 0.0, &different);
  EXPECT_LT(different, kRefineMinCorrelation);
  // Where the matcher's answer stands, nothing was judged.
  RefineDisparity(master, slave, 3.0, 60.0, 3.0, 0.0, 0.0, &untouched);
  EXPECT_EQ(untouched, 7.0);
}

// A model of one bundle sampled between the points of a sparse reference (the tie points) stays
// where it is: closest-point registration would slide it onto the reference's samples.
TEST(PairStereo, AGrazingSurfaceIsSampledBetweenCellsButNotAcrossAnEdge) {
  using geometry::Point3;
  struct Case {
    Point3 next, after;
    int cells, splits;
  } cases[] = {
      {{1, 0, 0}, {2, 0, 0}, 1, 1},      // a footprint apart: the grid is fine enough
      {{3, 0, 0}, {6, 0, 0}, 1, 3},      // three footprints apart on a straight surface
      {{3, 0, 0}, {6.5, 0.5, 0}, 1, 3},  // a slight bend still counts as straight
      {{12, 0, 0}, {24, 0, 0}, 1, 8},    // at most eight samples
      {{3, 0, 0}, {3, 3, 0}, 1, 1},      // a crease
      {{3, 0, 0}, {9, 0, 0}, 1, 1},      // spacing doubles: a step in depth
      {{3, 0, 0}, {4, 0, 0}, 1, 1},
      {{9, 0, 0}, {18, 0, 0}, 3, 3},  // judged over three cells: samples per cell
      {{3, 0, 0}, {6, 0, 0}, 3, 1},   // three footprints over three cells: fine enough
      {{9, 0, 0}, {9, 9, 0}, 3, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CellSplits(Point3(0, 0, 0), c.next, c.after, 1.0, c.cells), c.splits)
        << c.next.x() << " " << c.after.x() << " over " << c.cells;
}

TEST(ModelMerge, AFittingModelIsNotSlidOntoASparseReference) {
  const vtkSmartPointer<vtkPolyData> reference = Surface(0.5, Eigen::Vector3d::Zero());
  vtkSmartPointer<vtkPolyData> model = Surface(1.2, Eigen::Vector3d::Zero());
  vtkPoints* p = model->GetPoints();
  for (vtkIdType i = 0; i < p->GetNumberOfPoints(); ++i) {
    double x[3];
    p->GetPoint(i, x);
    const double u = x[0] + 0.25, v = x[1] + 0.25;
    p->SetPoint(i, u, v, std::sin(u * 0.7) + std::cos(v * 0.5) + 0.05 * u * v / 20.0);
  }
  EXPECT_TRUE(RegisterSubsample(model, reference, 0.002, 1)->IsIdentity());
}

}  // namespace pixolt::reconstruction
