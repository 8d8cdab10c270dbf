#pragma once
// The user profile: per-user text settings by section and key, in an ini file.
// Location: $PIXOLT_PROFILE, else $XDG_CONFIG_HOME/pixolt/pixolt.ini, else ~/.config/pixolt/pixolt.ini.
// Every call reads or writes the file itself, so other programs writing the same file
// (the GPU tester) are seen at once. Writes go to a temporary file renamed over the profile.

#include <string>

namespace pixolt {

namespace support {

std::string UserProfilePath();

class Profile {
 public:
  // The user's profile.
  Profile();
  // A given ini file (the GPU tester writes into the file it is handed).
  explicit Profile(std::string path);

  const std::string& Path() const { return m_strPath; }

  std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
  bool WriteString(const std::string& section, const std::string& key, const std::string& value) const;

 private:
  std::string m_strPath;
};

// The profile functions the rest of the system calls.
std::string GetUserProfileString(const std::string& section, const std::string& key, const std::string& def);
bool WriteUserProfileString(const std::string& section, const std::string& key, const std::string& value);

}  // namespace support

}  // namespace pixolt
