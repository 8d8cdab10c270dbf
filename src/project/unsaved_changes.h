#pragma once
// Whether a project has changes its file does not hold yet, and the question asked before a
// project with such changes closes.
//
// The document keeps no modified flag that every change would have to set: the project as Save
// would write it is compared with the file on disk, which cannot miss a change.

#include <string>

namespace pixolt {

class CPixoltDoc;

namespace project {

// True when saving would change the project file (or there is no file yet). A project without
// a path (never saved) has nothing to compare with and counts as unchanged.
bool HasUnsavedChanges(CPixoltDoc& doc);

// Saves the project (Save, and Yes to the question below) and logs "Project saved..."; false
// when the save failed (the save has said why).
bool SaveProject(CPixoltDoc& doc);

// "Save changes to <title>?"
std::string SaveChangesQuestion(const CPixoltDoc& doc);

// Before a project closes: with unsaved changes asks Yes/No/Cancel, and saves on Yes. True when
// the project may close (no changes, saved, or No); false on Cancel and when the save failed
// (the save has said why).
bool ConfirmClose(CPixoltDoc& doc);

}  // namespace project

}  // namespace pixolt
