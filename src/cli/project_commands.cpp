// pixolt-cli new / info.

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/cli_common.h"
#include "cli/project_report.h"
#include "passport/passport_archive.h"
#include "project/app_rules.h"
#include "project/new_project_rules.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace cli {

namespace {

// A passport given as a file path is imported into the archive first; a bare name must
// already be there.
std::string ResolvePassportEntry(const std::string& nameOrFile) {
  // The error_code overloads report a failed lookup as false instead of throwing a filesystem
  // exception.
  std::error_code ec;
  // A slash settles it without looking at the disk. Without one, a file of that name in the
  // current directory wins over an archive entry: "a.cvc" is imported when ./a.cvc exists and is
  // otherwise taken as an archive name.
  const bool isFile = nameOrFile.find('/') != std::string::npos || fs::is_regular_file(nameOrFile, ec);
  if (!isFile) return nameOrFile;
  // Can only fail for names with a slash, since the others were already found to be regular files.
  if (!fs::is_regular_file(nameOrFile, ec)) throw CommandError("Passport file not found: " + nameOrFile);
  auto entry = passport::ImportPassportToArchive(nameOrFile, platform::GetPrompt());
  if (!entry) throw CommandError("Passport not imported: " + nameOrFile);
  return *entry;
}

}  // namespace

std::string CreateProject(const std::string& target, const std::string& passport, bool micro) {
  // Made absolute first, so that even a single name has a parent folder: "site" run in /work gives
  // location /work and name "site". Normalising removes "." and ".." before the path is split.
  const fs::path path = fs::absolute(target).lexically_normal();
  project::NewProjectRequest request;
  request.location = path.parent_path().string();
  request.name = path.filename().string();
  // Resolved before the folder is created, so a missing or refused passport leaves no project
  // folder behind. A passport imported here stays in the archive even if a later step fails.
  request.passportEntry = ResolvePassportEntry(passport);
  request.micro = micro;
  // A returned message means failure; no message means the folder now exists and the cleanup below
  // is responsible for it.
  if (auto message = project::ValidateAndCreateProjectFolder(request)) throw CommandError(*message);
  CPixoltDoc doc;
  if (!project::RunNewCommand(doc, request)) {
    std::error_code ec;
    // Removes the folder created above with everything in it, so the same command can be repeated.
    // A removal error is ignored in favour of the CommandError that follows.
    fs::remove_all(project::ProjectFolderOf(request), ec);
    throw CommandError("Project not created");
  }
  return doc.GetPathName();
}

namespace {

void RunNew(const std::string& target, const std::string& passport, bool micro) {
  // Created first: the creation logs its own lines to the same output.
  const std::string project = CreateProject(target, passport, micro);
  std::cout << "Project created: " << project << std::endl;
}

void RunInfo(const std::string& file) {
  CPixoltDoc doc;
  OpenProject(doc, file);
  PrintProjectReport(doc, std::cout);
}

}  // namespace

void AddProjectCommands(CLI::App& app) {
  auto* create =
      app.add_subcommand("new", "Create a project folder DIR/NAME with NAME.pxo for one camera passport");
  // These outlive this function because the callback, which captures nothing, reads them once
  // parsing has filled them in.
  static std::string target, passport;
  static bool micro = false;
  create->add_option("DIR_NAME", target, "Project folder to create (its last component is the project name)")
      ->required();
  create->add_option("--passport", passport, "Passport name in the archive, or a passport file to import")
      ->required();
  create->add_flag("--micro", micro, "Quillo micro project");
  create->callback([] { RunNew(target, passport, micro); });

  auto* info = app.add_subcommand("info", "Print a project's passport, images, origin and mean GSD");
  static std::string file;
  info->add_option("PROJECT", file, "Project file (.pxo or legacy .check)")->required();
  info->callback([] { RunInfo(file); });
}

}  // namespace cli

}  // namespace pixolt
