#pragma once
// The text report of a project printed by `pixolt-cli info`.

#include <ostream>

namespace pixolt {

class CPixoltDoc;

namespace cli {
void PrintProjectReport(const CPixoltDoc& doc, std::ostream& out);
}

}  // namespace pixolt
