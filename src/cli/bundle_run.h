#pragma once

namespace pixolt {

// The Do Bundle command on an open project, as pixolt-cli runs it: the GPU status the desktop
// program last tested, the terminal progress, and the short report printed to stdout.

class CPixoltDoc;

namespace cli {

// Throws CommandError("Bundle not done") when the orientation was declined, aborted or failed.
void BundleOpenProject(CPixoltDoc& doc);

}  // namespace cli

}  // namespace pixolt
