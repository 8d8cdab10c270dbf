#pragma once
// The bundle result as a point cloud file and as the bundle model of the 3D view.

namespace pixolt {

class CPixoltDoc;

namespace orientation {

// Every point of the bundle result with its colour into the bundle point cloud file (project
// name + ".vtp"); false when nothing was written.
bool WriteBundleCloud(CPixoltDoc& doc);
// The bundle model of the 3D view from the result's tie points, in the frame of the scaled
// orientations; false when no model was added.
bool LoadBundleModel(CPixoltDoc& doc);

}  // namespace orientation
}  // namespace pixolt
