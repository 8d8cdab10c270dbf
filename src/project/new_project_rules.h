#pragma once
// The checks of the New Project dialog's OK, shared by the dialog and the command line.

#include <optional>
#include <string>

struct NewProjectRequest {
  std::string location;       // folder in which the project folder is made
  std::string name;           // project name = folder name = file title
  std::string passportEntry;  // file name of the passport in the archive ("" = none selected)
  bool micro = false;
};

// Runs the checks in order and creates the project folder. Returns the message of the first
// failing check (warning), or nothing when the folder was created.
std::optional<std::string> ValidateAndCreateProjectFolder(const NewProjectRequest& request);

// Project folder and project file of a request.
std::string ProjectFolderOf(const NewProjectRequest& request);
std::string ProjectFileOf(const NewProjectRequest& request);
