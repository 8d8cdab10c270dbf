#pragma once
// Writing a file so that readers see either the old or the complete new content: the data go
// to a temporary file in the same folder (same file system) that is then renamed over the target.

#include <functional>
#include <string>

namespace pixolt {

namespace support {

// A path in the folder of `target` that no other writer of this process or another uses.
std::string TempPathBeside(const std::string& target);

// Runs `write(tempPath)`; when it returns true the temporary file replaces `target`.
// On any failure the temporary file is removed and the target is left as it was.
bool ReplaceFileAtomically(const std::string& target, const std::function<bool(const std::string&)>& write);

// Writes `bytes` to `target` through ReplaceFileAtomically.
bool WriteTextFileAtomically(const std::string& target, const std::string& bytes);

}  // namespace support

}  // namespace pixolt
