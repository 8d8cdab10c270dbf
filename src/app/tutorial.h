#pragma once
// Where the tutorial (an HTML guide with pictures of the program) is: installed under
// <prefix>/share/pixolt/tutorial beside the program's bin folder, or, for a program run from
// its build tree, in the source tree's share folder.

#include <QString>

namespace pixolt {

namespace app {

// The tutorial's start page, or empty when neither place has it.
QString FindTutorial();

}  // namespace app

}  // namespace pixolt
