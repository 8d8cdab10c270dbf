// pixolt-cli passport import / list / show: the passport archive without the new-project dialog.

#include <filesystem>
#include <iostream>

#include "cli/cli_common.h"
#include "cli/passport_create_command.h"
#include "passport/camera_passport.h"
#include "passport/passport_archive.h"
#include "passport/passport_info.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace cli {

namespace {

// Both outcomes come from the returned optional: an entry name is printed, so a script can pass it
// on to show, and an empty one becomes a CommandError.
void RunImport(const std::string& file) {
  // The prompt has already said why when nothing was imported.
  auto entry = passport::ImportPassportToArchive(file, platform::GetPrompt());
  if (!entry) throw CommandError("Passport not imported: " + file);
  std::cout << *entry << std::endl;
}

void RunList() {
  for (const std::string& name : passport::ListArchivedPassports()) std::cout << name << '\n';
  std::cout << std::flush;
}

void RunShow(const std::string& entry) {
  // The name is joined to the archive folder below. A slash would lead into another folder, and an
  // empty name would leave the folder itself as the path, so both stop here: "sub/a.cvc" is
  // refused, "a.cvc" goes on.
  if (entry.empty() || entry.find('/') != std::string::npos)
    throw CommandError("Not a passport name: " + entry);
  // Enciphered passports keep their values to themselves, as in the new-project dialog.
  if (passport::GetPassportFileKind(entry) == PassportFileKind::CVCC) {
    // Decided from the name's file kind before the passport is loaded, so the values of such a
    // file are never read here.
    throw CommandError("Enciphered passports (.cvcc) are not shown: " + entry);
  }
  auto passport = CCameraPassport::New((fs::path(passport::GetPassportArchiveFolder()) / entry).string());
  // A passport that does not load and one that yields no text both end as an empty optional, and
  // so share one message.
  const auto text = passport ? passport::PassportInfoText(*passport) : std::nullopt;
  if (!text) throw CommandError("Invalid camera passport");
  std::cout << *text << std::endl;
}

}  // namespace

void AddPassportCommands(CLI::App& app) {
  auto* group = app.add_subcommand("passport", "The camera passport archive");
  // Makes a bare "passport" a usage error instead of a command that silently does nothing.
  group->require_subcommand(1);

  auto* import = group->add_subcommand("import", "Copy a passport file (.cvc, .cvcc, .bcc) into the archive");
  // Static because the callback runs during parsing, after this function has returned; a local
  // string would be gone by then.
  static std::string file;
  import->add_option("FILE", file, "Passport file")->required();
  import->callback([] { RunImport(file);
});

auto* list = group->add_subcommand("list", "Print the archive's passports, one name per line");
list->callback([] { RunList(); });

auto* show = group->add_subcommand("show", "Print the values of an archived passport");
static std::string name;
show->add_option("NAME", name, "Passport name in the archive, with its extension")->required();
show->callback([] { RunShow(name); });

AddPassportCreateCommand(*group);
}  // namespace cli

}  // namespace pixolt

}  // namespace pixolt
