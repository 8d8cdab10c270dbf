#include "project/new_project_rules.h"

#include <filesystem>

#include "orientation/passport_archive.h"

namespace fs = std::filesystem;

std::string ProjectFolderOf(const NewProjectRequest& request) {
  return (fs::path(request.location) / request.name).string();
}

std::string ProjectFileOf(const NewProjectRequest& request) {
  return (fs::path(ProjectFolderOf(request)) / (request.name + ".pxo")).string();
}

std::optional<std::string> ValidateAndCreateProjectFolder(const NewProjectRequest& request) {
  if (request.location.empty()) return "Select project location";
  if (request.name.empty()) return "Enter project name";
  // The name becomes a folder and a file name: it may not lead elsewhere.
  if (request.name == "." || request.name == ".." || request.name.find('/') != std::string::npos ||
      request.name.find('\0') != std::string::npos)
    return "Invalid project name";
  std::error_code ec;
  const std::string folder = ProjectFolderOf(request);
  if (fs::exists(folder, ec))
    return "Selected location already contains a folder with the same project name.\nChange project name.";
  if (request.passportEntry.empty()) return "Select camera passport";
  if (!OpenArchivedPassport(request.passportEntry)) return "Invalid camera passport";
  if (!fs::create_directories(folder, ec) || ec) return "Unable to create project folder";
  return std::nullopt;
}
