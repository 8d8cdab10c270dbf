#include "project/project_info_text.h"

#include <array>
#include <vector>

#include "project/project_info.h"
#include "support/path_utils.h"
#include "support/text_case.h"

namespace pixolt {

namespace {

const std::array<std::vector<const char*>, 5> kGroups = {{
    {"Project file", "Created with Pixolt ver.", "Creation Date"},
    {"Image imported", "Image Bundled", "Image Reconstructed", "Image Excluded"},
    {"Camera Name", "Lens"},
    {"Last Find Feature Process Time", "Last Match Feature Process Time", "Last Bundle Process Time",
     "Tie Point"},
    {"Last reconstruction process", "3d points", "Reconstruction Step", "Last Fotrix process",
     "Fotrix models"},
}};

const char kSeparator[] = "----------------\n";

// The group of a key, or -1 when it is not shown.
int GroupOf(const std::string& key) {
  const std::string lower = support::ToLower(key);
  for (std::size_t g = 0; g < kGroups.size(); ++g)
    for (const char* name : kGroups[g])
      if (support::ToLower(name) == lower) return static_cast<int>(g);
  return -1;
}

}  // namespace

std::string project::ProjectInfoText(const std::map<std::string, std::string>& entries) {
  if (entries.empty()) return {};
  std::array<std::string, 5> groups;
  for (const auto& [key, value] : entries) {
    const int g = GroupOf(key);
    if (g >= 0) groups[g] += "- " + key + ": " + value + "\n";
  }
  std::string text;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // The first three groups always stand, the run figures only once there are some.
    if (g >= 3 && groups[g].empty()) continue;
    text += groups[g] + kSeparator;
  }
  return text;
}

std::string project::ProjectInfoText(const CPixoltDoc& doc) {
  std::map<std::string, std::string> entries;
  // Without the file there is nothing to tell (the project was not made here).
  if (project::ReadProjectInfo(doc, entries) == 0) return {};
  for (auto& [key, value] : project::CurrentProjectFacts(doc)) entries[key] = value;
  return project::ProjectInfoText(entries);
}

}  // namespace pixolt
