// Texts of the GPU test report and the GPU status box.

#include "project/gpu_report.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace {

using project::GpuFacts;

// Feeds hand-made facts to both builders, so neither the machine's adapters nor its profile affect
// the result.
TEST(GpuReport, ReportAndStatusLinesForEachState) {
  struct Case {
    GpuFacts facts;
    std::vector<std::string> report;
    std::vector<std::string> status;
  };
  // The two texts part ways on an undecided support value: for "-1" or an empty text the report
  // says unknown while the status line says no. The second adapter of the first case must appear
  // in neither, and an empty list gives each text its own wording.
  const Case cases[] = {
      {{{"Mesa Intel UHD", "Other"}, "1", "1"},
       {"Adapter Name: Mesa Intel UHD", "GPU Tested: yes", "GPU Supported: yes"},
       {"Adapter Name: Mesa Intel UHD", "GPU Tested: yes | GPU Supported: yes"}},
      {{{}, "1", "0"},
       {"Adapter Name: Name not found", "GPU Tested: yes", "GPU Supported: no"},
       {"Adapter Name: not found", "GPU Tested: yes | GPU Supported: no"}},
      // Not tested yet: the profile's defaults.
      {{{"card"}, "0", "-1"},
       {"Adapter Name: card", "GPU Tested: no", "GPU Supported: unknown"},
       {"Adapter Name: card", "GPU Tested: no | GPU Supported: no"}},
      {{{"card"}, "garbage", ""},
       {"Adapter Name: card", "GPU Tested: no", "GPU Supported: unknown"},
       {"Adapter Name: card", "GPU Tested: no | GPU Supported: no"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project::GpuTestReportLines(c.facts), c.report);
    EXPECT_EQ(project::GpuStatusLines(c.facts), c.status);
  }
}

}  // namespace

}  // namespace pixolt
