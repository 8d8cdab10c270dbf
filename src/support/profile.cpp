#include "support/profile.h"

// Strings stay UTF-8 bytes; Debian ships no ConvertUTF.h for the generic converter.
#define SI_NO_CONVERSION
// Debian's header keeps the template bodies behind this switch.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/atomic_file.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace support {

std::string UserProfilePath() {
  if (const char* p = std::getenv("PIXOLT_PROFILE"); p && *p) return p;
  fs::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = fs::path(h) / ".config";
  } else {
    base = fs::temp_directory_path();
  }
  return (base / "pixolt" / "pixolt.ini").string();
}

Profile::Profile() : m_strPath(UserProfilePath()) {}
Profile::Profile(std::string path) : m_strPath(std::move(path)) {}

std::string Profile::GetString(const std::string& section, const std::string& key,
                               const std::string& def) const {
  CSimpleIniA ini;
  ini.SetUnicode(true);
  if (ini.LoadFile(m_strPath.c_str()) < 0) return def;
  const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return v ? std::string(v) : def;
}

bool Profile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) const {
  CSimpleIniA ini;
  ini.SetUnicode(true);
  std::error_code ec;
  const fs::path path(m_strPath);
  if (fs::exists(path, ec) && ini.LoadFile(m_strPath.c_str()) < 0) return false;  // never clobber
  ini.SetValue(section.c_str(), key.c_str(), value.c_str());
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // SimpleIni's own file writer ignores failed writes: the text is written, synced and checked
  // here, beside the file and renamed over it, so a full disk never leaves half a profile.
  std::string text;
  if (ini.Save(text) < 0) return false;
  return WriteTextFileAtomically(m_strPath, text);
}

std::string GetUserProfileString(const std::string& section, const std::string& key, const std::string& def) {
  return Profile().GetString(section, key, def);
}

bool WriteUserProfileString(const std::string& section, const std::string& key, const std::string& value) {
  return Profile().WriteString(section, key, value);
}

}  // namespace support

}  // namespace pixolt
