#include "cli/bundle_run.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "orientation/orientation_command.h"
#include "project/app_rules.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace cli {

namespace {

// The short report goes to stdout, one line per entry.
class ReportHost : public CDocumentHost {
 public:
  void ShowShortReport(const std::vector<std::string>& lines) override {
    std::cout << "Short report:" << std::endl;
    for (const std::string& line : lines) std::cout << "  " << line << std::endl;
  }
};

// The document never keeps a host that has gone out of scope, even when the run throws.
class ScopedHost {
 public:
  explicit ScopedHost(CDocumentHost& host) { project::SetDocumentHost(&host); }
  ~ScopedHost() { project::SetDocumentHost(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
};

}  // namespace

void BundleOpenProject(CPixoltDoc& doc) {
  // The GPU status as the desktop program last tested it; the tester itself is not started.
  project::GpuStatus gpu;
  gpu.CheckGpuStatus(false, [] {});
  ReportHost host;
  bool done = false;
  {
    ScopedHost scoped(host);
    done = orientation::RunOrientation(doc, gpu);
  }
  if (!done) throw CommandError("Bundle not done");
}

}  // namespace cli

}  // namespace pixolt
