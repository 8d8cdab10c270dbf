/*
 * Turns the document's orientation into three COLMAP text tables and, on request, PNG copies of
 * the photographs. The export picks and numbers the usable images, then walks the tie points once
 * to record the link both ways: what each image observes and where each point is seen. The tables
 * are built in memory from those lists, so ids and indexes agree across the files. Writing comes
 * last, the images before the tables.
 */
#include "reconstruction/colmap_export.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include <Eigen/Geometry>
#include <opencv2/imgcodecs.hpp>

#include "geometry/gdal_roi.h"
#include "orientation/tie_points.h"
#include "project/pixolt_doc.h"
#include "reconstruction/tie_point_frame.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace reconstruction {

namespace {

// Our pixel (i, j) has its centre at (i, j); COLMAP's at (i + 0.5, j + 0.5), the raster's top-left
// corner at (0, 0). Left out, every ray of the exported model is off by half a pixel.
constexpr double kPixelCentre = 0.5;

// Seventeen significant digits bring a double back exactly when it is read; 0.1 is written as
// 0.10000000000000001.
std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

ColmapExportResult ExportColmapModel(CPixoltDoc& doc, const ColmapExportOptions& options) {
  ColmapExportResult result;
  if (!options.Check()) return result;
  // Set ahead for the two early returns below; later outcomes overwrite it.
  result.status = ColmapExportStatus::NotOriented;
  if (!doc.m_pPassport) {
    result.message = "The project has no camera passport";
    return result;
  }
  orientation::LoadTiePoints(doc);
  const int W = doc.m_pPassport->m_nWidth, H = doc.m_pPassport->m_nHeight;

  // The frame of the dense model: georeferenced orientations where there are.
  std::vector<COrientation> orientations;
  std::vector<std::pair<const COrientation*, const COrientation*>> frames;
  std::vector<int> oriented;  // image records written, in record order
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
    const CPixoltImage& img = doc.m_arrImages[i];
    const COrientation* o = img.m_pOrientationT ? img.m_pOrientationT.get() : img.m_pOrientation.get();
    frames.emplace_back(img.m_pOrientation.get(), img.m_pOrientationT.get());
    // An image without an orientation gets a default one, which keeps this list indexed by image
    // record, as the numbers in oriented expect.
    orientations.push_back(o ? *o : COrientation());
    if (img.m_bOriented && o && o->HasInterior() && !img.m_bExcluded) oriented.push_back(int(i));
  }
  if (oriented.size() < 2) {
    result.message = "The project has fewer than two oriented images; run bundle first";
    return result;
  }
  // Intersecting works on this copy, so the document keeps the positions it loaded.
  std::vector<CSIFTPoint> tiePoints = doc.m_arrTiePoints;
  if (IsGeoreferenced(frames)) IntersectTiePoints(tiePoints, orientations, W, H, nullptr);

  const fs::path root(options.folder);
  std::error_code ec;
  fs::create_directories(root / "sparse", ec);
  if (options.images) fs::create_directories(root / "images", ec);
  // The second create_directories call resets ec, so a failed "sparse" is then caught by the
  // is_directory test.
  if (ec || !fs::is_directory(root / "sparse")) {
    result.status = ColmapExportStatus::CannotWrite;
    result.message = "Cannot create the folder " + (root / "sparse").string();
    return result;
  }

  // COLMAP's image ids start at 1; tie points keep their own ids (made positive).
  std::map<int, int> imageId;
  // Oriented records 0, 2 and 5 become ids 1, 2 and 3. A record missing from this map is not
  // exported, which the tie point loop relies on.
  for (std::size_t k = 0; k < oriented.size(); ++k) imageId[oriented[k]] = int(k) + 1;
  // The COLMAP image id and the zero-based place of the observation in that image's line.
  struct Track {
    int image;
    int index;
  };
  std::vector<std::vector<Track>> tracks(tiePoints.size());
  std::vector<std::ostringstream> observations(oriented.size());
  std::vector<int> observationCount(oriented.size(), 0);
  std::vector<bool> written(tiePoints.size(), false);
  for (std::size_t t = 0; t < tiePoints.size(); ++t) {
    const CSIFTPoint& tp = tiePoints[t];
    int seen = 0;
    // Observations in images left out do not count: a point seen in one exported and one excluded
    // image has seen = 1 and is dropped.
    for (const CSIFTColl& c : tp.arrColl) seen += imageId.count(c.nImage) ? 1 : 0;
    if (seen < 2) continue;
    written[t] = true;
    for (const CSIFTColl& c : tp.arrColl) {
      const auto id = imageId.find(c.nImage);
      if (id == imageId.end()) continue;
      const int k = id->second - 1;
      std::ostringstream& line = observations[k];
      if (observationCount[k]) line << ' ';
      // Measurements start at the raster centre with y up: at 4000 x 3000, (-100, 200) becomes
      // (1900.5, 1300.5). The id t + 1 is the place in tiePoints, not nId, and must equal the one
      // written to points3D.txt; dropped points leave gaps.
      line << Number(c.x + W / 2.0 + kPixelCentre) << ' ' << Number(H / 2.0 - c.y + kPixelCentre) << ' '
           << t + 1;
      // The count before the increment is this observation's index, so it must rise once per
      // triplet written.
      tracks[t].push_back({id->second, observationCount[k]++});
    }
  }

  const COrientation& first = orientations[oriented.front()];
  std::ostringstream cameras;
  cameras << "# Camera list with one line of data per camera:\n"
             "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n"
             "# Number of cameras: 1\n"
          << "1 PINHOLE " << W << ' ' << H << ' ' << Number(first.GetFocalPixels()) << ' '
          << Number(first.GetFocalPixels()) << ' ' << Number(first.GetPrincipalPoint().x() + kPixelCentre)
          << ' ' << Number(first.GetPrincipalPoint().y() + kPixelCentre) << '\n';

  std::ostringstream images;
  images << "# Image list with two lines of data per image:\n"
            "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME\n"
            "#   POINTS2D[] as (X, Y, POINT3D_ID)\n"
            "# Number of images: "
         << oriented.size() << "\n";
  // The project's camera looks along -z with y up; COLMAP's along +z with y down.
  const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, -1).asDiagonal();
  for (std::size_t k = 0; k < oriented.size(); ++k) {
    const COrientation& o = orientations[oriented[k]];
    // The flip has determinant +1, so R stays a rotation that a quaternion can hold. For an
    // unrotated camera at (0, 0, 50), T is (0, 0, 50) and the world origin gets depth +50.
    const Eigen::Matrix3d R = flip * Eigen::Matrix3d(o.GetRotMat()).transpose();
    const Eigen::Vector3d C(o.GetN().x(), o.GetN().y(), o.GetN().z());
    const Eigen::Vector3d T = -R * C;
    Eigen::Quaterniond q(R);
    q.normalize();
    // q and -q are the same rotation; keeping w non-negative settles the sign.
    if (q.w() < 0) q.coeffs() *= -1.0;
    // The 1 after T is the camera id in cameras.txt. The observation line is written even when
    // empty, because the format pairs two lines per image.
    images << k + 1 << ' ' << Number(q.w()) << ' ' << Number(q.x()) << ' ' << Number(q.y()) << ' '
           << Number(q.z()) << ' ' << Number(T.x()) << ' ' << Number(T.y()) << ' ' << Number(T.z()) << " 1 "
           << doc.m_arrImages[oriented[k]].GetName() << ".png\n"
           << observations[k].str() << '\n';
  }

  std::ostringstream points;
  points << "# 3D point list with one line of data per point:\n"
            "#   POINT3D_ID, X, Y, Z, R, G, B, ERROR, TRACK[] as (IMAGE_ID, POINT2D_IDX)\n";
  for (std::size_t t = 0; t < tiePoints.size(); ++t) {
    if (!written[t]) continue;
    const CSIFTPoint& tp = tiePoints[t];
    // The closing 0 fills the ERROR field; no reprojection error is computed here.
    points << t + 1 << ' ' << Number(tp.pt.x()) << ' ' << Number(tp.pt.y()) << ' ' << Number(tp.pt.z()) << ' '
           << int(tp.rgb[0]) << ' ' << int(tp.rgb[1]) << ' ' << int(tp.rgb[2]) << " 0";
    for (const Track& track : tracks[t]) points << ' ' << track.image << ' ' << track.index;
    points << '\n';
    ++result.points;
  }

  auto fail = [&](const std::string& path) {
    result.status = ColmapExportStatus::CannotWrite;
    result.message = support::WriteFailureText(path);
    return result;
  };
  if (options.images) {
    // Images go first, so an unreadable project copy ends the export before any of the three
    // tables is replaced.
    for (int i : oriented) {
      const CPixoltImage& img = doc.m_arrImages[i];
      const std::string source = CPixoltImage::PathForTitle(doc.GetProjectFolder(), img.GetName());
      geometry::GdalDatasetPtr dataset = geometry::OpenGdalReadOnlyShared(source);
      cv::Mat pixels(H, W, CV_8UC3);
      if (!dataset || !geometry::GDALExtractROI(dataset.get(), pixels)) {
        result.status = ColmapExportStatus::ImageUnreadable;
        result.message = "Cannot read the project copy " + source;
        return result;
      }
      std::vector<unsigned char> png;
      cv::imencode(".png", pixels, png);
      const std::string target = (root / "images" / (img.GetName() + ".png")).string();
      if (!support::WriteTextFileAtomically(target, std::string(png.begin(), png.end()))) return fail(target);
    }
  }
  const fs::path sparse = root / "sparse";
  for (const auto& [name, text] :
       {std::pair{"cameras.txt", cameras.str()}, std::pair{"images.txt", images.str()},
        std::pair{"points3D.txt", points.str()}}) {
    const std::string target = (sparse / name).string();
    if (!support::WriteTextFileAtomically(target, text)) return fail(target);
  }
  result.status = ColmapExportStatus::Written;
  result.images = int(oriented.size());
  return result;
}

}  // namespace reconstruction

}  // namespace pixolt
