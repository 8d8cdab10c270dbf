// pixolt-cli: the workflows of the desktop program without a window.
// Exit codes: 0 success, 1 failure (the message on stderr), 2 usage error.

#include <iostream>

#include <gdal_priv.h>

#include "cli/cli_common.h"
#include "cli/terminal_progress.h"
#include "support/app_folders.h"
#include "support/crash_report.h"
#ifdef PIXOLT_HAVE_MPI
#include "distributed/cluster_run.h"
#endif

using namespace pixolt;

namespace {

int RunCommandLine(int argc, char** argv) try {
  CLI::App app{"Pixolt photogrammetry, command line"};
  app.require_subcommand(1);
  bool yes = false;
  bool no = false;
  auto* yesOpt = app.add_flag("--yes", yes, "Answer Yes to every confirmation question");
  app.add_flag("--no", no, "Answer No to every confirmation question")->excludes(yesOpt);
  // The answer flags may also follow a subcommand (`bundle P.pxo --yes`): the subcommands added
  // below pass options they do not know on to this level.
  app.fallthrough();

  cli::AddPassportCommands(app);
  cli::AddProjectCommands(app);
  cli::AddSynthCommand(app);
  cli::AddAddImagesCommand(app);
  cli::AddViewCommand(app);
  cli::AddBundleCommand(app);
  cli::AddDemoCommand(app);
  cli::AddReconstructCommand(app);
  cli::AddExportCommand(app);
  cli::AddDenseTruthCommand(app);
  cli::AddExportCamerasCommand(app);
  cli::AddCalibrateCommand(app);
  cli::AddGeorefCommands(app);
  cli::AddFotrixCommands(app);
  cli::AddScalePoleCommand(app);
  cli::AddCleanCommand(app);

  app.parse_complete_callback([&] {
    cli::SetConfirmMode(yes ? cli::Confirm::Yes : no ? cli::Confirm::No : cli::Confirm::Ask);
    platform::SetPrompt(std::make_shared<cli::TerminalPrompt>(cli::ConfirmMode()));
    cli::InstallTerminalProcesses();
    GDALAllRegister();
    support::CreateAppFolders();
    // A crash of a command leaves a report as one of the desktop program does.
    std::string crashError;
    if (!support::InstallCrashReporting(support::DefaultCrashReportSetup("", ""), crashError))
      std::cerr << crashError << std::endl;
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  } catch (const cli::CommandError& e) {
    // An empty message means the failure was already reported.
    if (*e.what()) std::cerr << e.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
} catch (const std::exception& e) {
  // Setting up the commands failed: still a message and the failure code, not a terminate.
  std::cerr << e.what() << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef PIXOLT_HAVE_MPI
  // Under mpirun every rank runs this command line; rank 0 runs the command.
  if (distributed::LaunchedByMpirun()) return distributed::RunAsRank(argc, argv, &RunCommandLine);
#endif
  return RunCommandLine(argc, argv);
}
