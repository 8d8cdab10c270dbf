/*
 * Gathers the key constants into one list and passes a key's strings on to the profile calls. The
 * overloads without a Profile use the user's profile, the others the ini file they are given. No
 * value is kept here, so each call goes to the file again.
 */
#include "support/profile_keys.h"

namespace pixolt {

namespace support {

const std::vector<ProfileKey>& AllProfileKeys() {
  using namespace support::keys;
  // Built on the first call, then shared by reference. The order follows the declarations, and the
  // test compares it row by row, so a new key goes into both at the same place.
  static const std::vector<ProfileKey> all = {
      kNewProjectFilePath,
      kNewProjectCameraPassport,
      kNewProjectMicro,
      kProjectLastLocation,
      kProjectLastPassport,
      kTexturesShown,
      kBundleModelShown,
      kCameraPositionsShown,
      kCameraPositionsRepresentation,
      kCameraPositionsVisible,
      kProcessStep,
      kProcessLevel,
      kBundleChanged,
      kGpuTested,
      kGpuSupported,
      kGpuOptimalImageSize,
      kGpuEnabled,
      kUserDataName,
      kUserDataSurname,
      kUserDataEMail,
      kUserDataCompany,
      kUserDataTel,
      kPointSizeLastPos,
      kModelWindowBackgroundColor1,
      kModelWindowBackgroundColor2,
      kModelWindowPerspectiveView,
      kBackgroundColor2Red,
      kBackgroundColor2Green,
      kBackgroundColor2Blue,
      kPointsColor,
      kPassportExtractionFocalLength,
      kPassportExtractionPixelSize,
      kGcpExtensionsCount,
      kGcpExtensionsFirst,
      kEngineCpuImageSize,
      kEngineExhaustiveMatchingLimit,
      kPointFilesComments,
      kPointFilesSeparators,
  };
  return all;
}

std::string GetProfileValue(const ProfileKey& key) {
  // The default also comes back when the file cannot be loaded.
  return GetUserProfileString(key.section, key.key, key.def);
}

bool WriteProfileValue(const ProfileKey& key, const std::string& value) {
  // False when an existing file cannot be loaded or the new text cannot be written.
  return WriteUserProfileString(key.section, key.key, value);
}

std::string GetProfileValue(const Profile& profile, const ProfileKey& key) {
  return profile.GetString(key.section, key.key, key.def);
}

bool WriteProfileValue(const Profile& profile, const ProfileKey& key, const std::string& value) {
  return profile.WriteString(key.section, key.key, value);
}

}  // namespace support

}  // namespace pixolt
