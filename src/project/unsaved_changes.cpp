/*
 * Decides whether a project may close by serializing the document into memory and comparing the
 * bytes with the file at its path. The close question is asked only when they differ, and its
 * answer may lead to a save.
 */
#include "project/unsaved_changes.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "geometry/archive.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "project/pixolt_doc.h"

namespace pixolt {

bool project::HasUnsavedChanges(CPixoltDoc& doc) {
  const std::string& path = doc.GetPathName();
  if (path.empty()) return false;
  // Both sides use binary mode, so no newline translation can make equal projects look different.
  std::ostringstream out(std::ios::binary);
  try {
    CArchive ar(out);
    doc.Serialize(ar);
  } catch (const CArchiveException&) {
    return true;  // Save would say what is wrong
  }
  std::ifstream in(path, std::ios::binary);
  // A file that is missing or cannot be opened counts as a change.
  if (!in) return true;
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return stored != out.str();
}

std::string project::SaveChangesQuestion(const CPixoltDoc& doc) {
  return "Save changes to " + doc.GetTitle() + "?";
}

bool project::ConfirmClose(CPixoltDoc& doc) {
  if (!HasUnsavedChanges(doc)) return true;
  switch (platform::GetPrompt().AskYesNoCancel(SaveChangesQuestion(doc), platform::Icon::Question)) {
    case platform::Answer::Cancel:
      return false;
    case platform::Answer::No:
      return true;
    case platform::Answer::Yes:
      break;
  }
  // Reached on Yes alone; a failed save therefore keeps the project open.
  return SaveProject(doc);
}

bool project::SaveProject(CPixoltDoc& doc) {
  if (!doc.DoFileSave()) return false;
  process::LogMessage("Project saved...");
  return true;
}

}  // namespace pixolt
