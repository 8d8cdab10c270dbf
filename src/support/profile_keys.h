#pragma once
// Every section and key of the user profile with its default, in one place. Callers read and
// write through these constants so that a key's spelling and default never drift apart.

#include <string>
#include <vector>

#include "support/profile.h"

namespace pixolt {

namespace support {

struct ProfileKey {
  const char* section;
  const char* key;
  const char* def;
};

namespace keys {
// Hand-over from the New command to the new document; empty outside the New command.
inline constexpr ProfileKey kNewProjectFilePath{"NewProject", "FilePath", ""};
inline constexpr ProfileKey kNewProjectCameraPassport{"NewProject", "CameraPassport", ""};
inline constexpr ProfileKey kNewProjectMicro{"NewProject", "bMicroProject", "0"};

inline constexpr ProfileKey kProjectLastLocation{"Project", "LastLocation", ""};
inline constexpr ProfileKey kProjectLastPassport{"Project", "LastPassport", "-1"};

inline constexpr ProfileKey kTexturesShown{"Textures", "shown", "1"};
inline constexpr ProfileKey kBundleModelShown{"BundleModel", "shown", "1"};
inline constexpr ProfileKey kCameraPositionsShown{"CameraPositions", "shown", "1"};
inline constexpr ProfileKey kCameraPositionsRepresentation{"CameraPositions", "Representation", "1"};
inline constexpr ProfileKey kCameraPositionsVisible{"CameraPositions", "Visible", "1"};

inline constexpr ProfileKey kProcessStep{"Process", "Step", "15"};
inline constexpr ProfileKey kProcessLevel{"Process", "Level", "2"};

inline constexpr ProfileKey kBundleChanged{"Bundle", "Changed", "0"};

inline constexpr ProfileKey kGpuTested{"GPU", "Tested", "0"};
inline constexpr ProfileKey kGpuSupported{"GPU", "Supported", "-1"};
inline constexpr ProfileKey kGpuOptimalImageSize{"GPU", "OptimalImageSize", "-1"};
inline constexpr ProfileKey kGpuEnabled{"GPU", "Enabled", "0"};

inline constexpr ProfileKey kUserDataName{"UserData", "UserData_Name", ""};
inline constexpr ProfileKey kUserDataSurname{"UserData", "UserData_Surname", ""};
inline constexpr ProfileKey kUserDataEMail{"UserData", "UserData_EMail", ""};
inline constexpr ProfileKey kUserDataCompany{"UserData", "UserData_Company", ""};
inline constexpr ProfileKey kUserDataTel{"UserData", "UserData_Tel", ""};

inline constexpr ProfileKey kPointSizeLastPos{"PointSize", "LastPos", "0"};

inline constexpr ProfileKey kModelWindowBackgroundColor1{"3DModelWindow", "BackgroundColor1", "0"};
inline constexpr ProfileKey kModelWindowBackgroundColor2{"3DModelWindow", "BackgroundColor2", "0"};
inline constexpr ProfileKey kModelWindowPerspectiveView{"3DModelWindow", "PerspectiveView", "1"};

inline constexpr ProfileKey kBackgroundColor2Red{"BackgroundColor", "color2_r", "0"};
inline constexpr ProfileKey kBackgroundColor2Green{"BackgroundColor", "color2_g", "32"};
inline constexpr ProfileKey kBackgroundColor2Blue{"BackgroundColor", "color2_b", "64"};

// The table gives no default of its own; "3" is the one its reader (collimation canvas) passes.
inline constexpr ProfileKey kPointsColor{"Points", "Color", "3"};

inline constexpr ProfileKey kPassportExtractionFocalLength{"PassportExtraction", "FocalLength", "28"};
inline constexpr ProfileKey kPassportExtractionPixelSize{"PassportExtraction", "PixelSize", "0.0"};

// The remembered patterns are the keys "0", "1", ... with the default of the first; "count" says
// how many.
inline constexpr ProfileKey kGcpExtensionsCount{"GCP_EXTENSIONS", "count", "0"};
inline constexpr ProfileKey kGcpExtensionsFirst{"GCP_EXTENSIONS", "0", "*.*"};

// Feature engine: the largest image (pixel count) features are detected on without a GPU, and the
// largest project whose photographs are all matched pairwise (above it, candidate pairs are
// chosen first).
inline constexpr ProfileKey kEngineCpuImageSize{"Engine", "CpuImageSize", "2000000"};
inline constexpr ProfileKey kEngineExhaustiveMatchingLimit{"Engine", "ExhaustiveMatchingLimit", "100"};

inline constexpr ProfileKey kPointFilesComments{"LetturaFilesPunti", "Commenti", "#%@+"};
inline constexpr ProfileKey kPointFilesSeparators{"LetturaFilesPunti", "Separatori", ", ;"};
}  // namespace keys

// Every key above, in table order.
const std::vector<ProfileKey>& AllProfileKeys();

// The user profile value of a key, or its default.
std::string GetProfileValue(const ProfileKey& key);
bool WriteProfileValue(const ProfileKey& key, const std::string& value);
// The same on a given profile file.
std::string GetProfileValue(const Profile& profile, const ProfileKey& key);
bool WriteProfileValue(const Profile& profile, const ProfileKey& key, const std::string& value);

}  // namespace support

}  // namespace pixolt
