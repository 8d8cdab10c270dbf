/*
 * Records facts about a project in an ini file and derives the current ones from the document. The
 * file is read through its own index: writing a fact first adds its key to the "keys" entry, and
 * reading visits just the keys listed there. The creation entries and the current facts format the
 * camera and lens with the same helpers, so both give the same text for the same passport.
 */
#include "project/project_info.h"

#include <cstdio>
#include <ctime>

#include "project/pixolt_doc.h"
#include "support/profile.h"

namespace pixolt {

namespace {
const char* const kSection = "ProjectInfo";
const char* const kKeys = "keys";

// Returns at least one part, even for empty text. A leading bar yields an empty first part:
// "|Lens|Camera Name" gives "", "Lens" and "Camera Name".
std::vector<std::string> SplitBar(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}
std::map<std::string, std::string> ImageCounts(const CPixoltDoc& doc) {
  int oriented = 0, reconstructed = 0, excluded = 0;
  for (const auto& img : doc.m_arrImages) {
    // Each call may scan the whole "models" folder, so the cost grows with images times files.
    oriented += img.m_bOriented ? 1 : 0;
    reconstructed += img.IsReconstructed() ? 1 : 0;
    excluded += img.m_bExcluded ? 1 : 0;
  }
  return {{"Image imported", std::to_string(doc.m_arrImages.size())},
          {"Image Bundled", std::to_string(oriented)},
          {"Image Reconstructed", std::to_string(reconstructed)},
          {"Image Excluded", std::to_string(excluded)}};
}

std::string CameraNameText(const CCameraPassport& p) {
  return p.m_strCameraName + " sn " + p.m_strCameraSN;
}

// The nominal focal length in whole millimetres; a passport without one (made from a
// calibration) gives its calibrated focal length instead, which may have decimals.
std::string LensText(const CCameraPassport& p) {
  // The "%.4g" form keeps four significant digits and drops trailing zeros: 5.8 gives "5.8" and
  // 20.1234 gives "20.12".
  char focal[32];
  if (p.m_nNominalFocal > 0)
    std::snprintf(focal, sizeof focal, "%d", p.m_nNominalFocal);
  else
    std::snprintf(focal, sizeof focal, "%.4g", p.m_dFocal);
  return std::string(focal) + " mm sn " + p.m_strLensSN;
}

}  // namespace

std::string project::GetProjectInfoPath(const CPixoltDoc& doc) {
  return doc.GetProjectFolder() + "projectInfo.ini";
}

// A key must not contain "|", which would split it in the index. The index is written before the
// value, so if the second write fails for a new key, the reader finds the key without a value and
// skips it.
bool project::WriteProjectInfo(const CPixoltDoc& doc, const std::string& key, const std::string& value) {
  support::Profile file(project::GetProjectInfoPath(doc));
  std::string keys = file.GetString(kSection, kKeys, "");
  if (keys.size() > 4095) keys.resize(4095);
  bool listed = false;
  // The comparison is exact and minds case. Writing a listed key again leaves the index alone and
  // replaces just the value.
  for (const auto& k : SplitBar(keys)) listed = listed || k == key;
  if (!listed && !file.WriteString(kSection, kKeys, keys + "|" + key)) return false;
  return file.WriteString(kSection, key, value);
}

int project::ReadProjectInfo(const CPixoltDoc& doc, std::map<std::string, std::string>& entries) {
  entries.clear();
  support::Profile file(project::GetProjectInfoPath(doc));
  const auto parts = SplitBar(file.GetString(kSection, kKeys, ""));
  // Starts at 1 because each key is preceded by a bar, which leaves the first part empty.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string value = file.GetString(kSection, parts[i], "");
    if (value.size() > 4095) value.resize(4095);
    // A key listed twice lands in the same map entry, so the returned size counts it once.
    if (!value.empty()) entries[parts[i]] = value;
  }
  return static_cast<int>(entries.size());
}

std::map<std::string, std::string> project::CurrentProjectFacts(const CPixoltDoc& doc) {
  std::map<std::string, std::string> facts = ImageCounts(doc);
  if (doc.m_pPassport) {
    facts["Camera Name"] = CameraNameText(*doc.m_pPassport);
    facts["Lens"] = LensText(*doc.m_pPassport);
  }
  return facts;
}

bool project::WriteImageCounts(const CPixoltDoc& doc) {
  bool ok = true;
  // After the first failure the remaining counts are not written, since && skips the call.
  for (const auto& [key, value] : ImageCounts(doc)) ok = ok && project::WriteProjectInfo(doc, key, value);
  return ok;
}

bool project::WriteCreationInfo(const CPixoltDoc& doc) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%d/%m/%Y", &local);
  bool ok = true;
  ok = ok && project::WriteProjectInfo(doc, "Project file", doc.GetPathName());
  ok = ok && project::WriteProjectInfo(doc, "Created with Pixolt ver.", PIXOLT_VERSION);
  ok = ok && project::WriteProjectInfo(doc, "Creation Date", date);
  // A project may be created without a passport; the camera and lens entries are then left out.
  if (doc.m_pPassport) {
    const auto& p = *doc.m_pPassport;
    ok = ok && project::WriteProjectInfo(doc, "Camera Name", CameraNameText(p));
    ok = ok && project::WriteProjectInfo(doc, "Lens", LensText(p));
  }
  ok = ok && project::WriteProjectInfo(doc, "Micro Project", doc.m_bMicroProject ? "yes" : "no");
  return ok;
}

}  // namespace pixolt
