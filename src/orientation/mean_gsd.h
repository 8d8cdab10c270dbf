#pragma once
// The mean ground sample distance of an oriented project.

namespace pixolt {

class CPixoltDoc;

namespace orientation {

// m_dMeanGSD from the bundle files and both frames' orientations.
void ComputeMeanGSD(CPixoltDoc& doc);

}  // namespace orientation
}  // namespace pixolt
