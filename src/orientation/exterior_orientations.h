#pragma once
// The exterior orientation files of an oriented project.

namespace pixolt {

class CPixoltDoc;

namespace orientation {

// The "eo" table and each oriented image's "int" and "est" files.
void WriteExteriorOrientations(CPixoltDoc& doc);

}  // namespace orientation
}  // namespace pixolt
