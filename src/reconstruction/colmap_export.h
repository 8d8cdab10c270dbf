#pragma once
// A project's orientation as a COLMAP text model over undistorted images, so that the block can
// go on in other tools (dense matchers, mesh builders) without a new orientation:
//   DIR/sparse/cameras.txt   one PINHOLE camera (the project copies are undistorted, principal
//                            point centred)
//   DIR/sparse/images.txt    one line per oriented image (world to camera quaternion and
//                            translation, camera x right, y down, looking along +z), then its tie
//                            point observations
//   DIR/sparse/points3D.txt  the tie points with colour and track
//   DIR/images/TITLE.png     the project copy of each oriented image, lossless
// This is the layout of COLMAP's undistorted workspace. Positions are in the frame of the dense
// model (the georeferenced orientations, before the origin offset).

#include <string>

namespace pixolt {

class CPixoltDoc;

namespace reconstruction {

struct ColmapExportOptions {
  std::string folder;  // DIR, created when missing
  bool images = true;  // also write DIR/images
  bool Check() const { return !folder.empty(); }
};

enum class ColmapExportStatus {
  Written,
  BadOptions,
  NotOriented,      // no passport or fewer than two oriented images
  ImageUnreadable,  // a project copy could not be read (message names it)
  CannotWrite,      // message says why; nothing is left half-written
};

struct ColmapExportResult {
  ColmapExportStatus status = ColmapExportStatus::BadOptions;
  std::string message;
  int images = 0;
  int points = 0;
};

// Reloads the tie points from the bundle result, then writes the model.
ColmapExportResult ExportColmapModel(CPixoltDoc& doc, const ColmapExportOptions& options);

}  // namespace reconstruction

}  // namespace pixolt
