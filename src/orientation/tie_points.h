#pragma once
// Tie points of the bundle result loaded into the project.

namespace pixolt {

class CPixoltDoc;

namespace orientation {

// Tie points of the bundle result (points seen by two images or more) into m_arrTiePoints and
// the images' m_arrFeatures: -1 when the result cannot be read, 0 when its camera count is not
// the image count (nothing changed), 1 when loaded.
int LoadTiePoints(CPixoltDoc& doc);

}  // namespace orientation
}  // namespace pixolt
