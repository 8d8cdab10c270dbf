#pragma once
// Writing a file so that readers see either the old or the complete new content: the data go
// to a temporary file in the same folder (same file system) that is then renamed over the target.

#include <cstdio>
#include <functional>
#include <string>

namespace pixolt {

namespace support {

// A path in the folder of `target` that no other writer of this process or another uses.
std::string TempPathBeside(const std::string& target);
// True for a name TempPathBeside gives (".<name>.tmp<pid>_<n>"): leftovers of a killed save.
bool IsTempFileName(const std::string& fileName);
// Removes the leftovers of saves in `folder` whose writing process is gone; their number.
int RemoveStaleTempFiles(const std::string& folder);

// Runs `write(tempPath)`; when it returns true the temporary file replaces `target`.
// On any failure the temporary file is removed and the target is left as it was; the reason
// is kept for WriteFailureText.
bool ReplaceFileAtomically(const std::string& target, const std::function<bool(const std::string&)>& write);

// Writes `bytes` to `target` through ReplaceFileAtomically (written, flushed, synced, closed).
bool WriteTextFileAtomically(const std::string& target, const std::string& bytes);

// Closes a file written through stdio after flushing and syncing it; false when any of the three
// failed (a full disk often shows only here).
bool CloseSynced(std::FILE* file);

// Why the last write of this thread through ReplaceFileAtomically failed: "the disk is full" for
// a full disk, a quota or a file-size limit, else the system's text; "" when it did not fail.
std::string LastWriteFailure();
// "Unable to write \"<path>\": <LastWriteFailure()>."
std::string WriteFailureText(const std::string& path);
// True when the last write of this thread ran out of space.
bool LastWriteWasDiskFull();
// Notes errno as the reason of a failed write (for writers that do not go through
// ReplaceFileAtomically).
void NoteWriteFailure(int error);

}  // namespace support

}  // namespace pixolt
