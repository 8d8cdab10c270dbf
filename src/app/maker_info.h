#pragma once

namespace pixolt {

// The maker's name and addresses, as the window title and the About box show them.

namespace app {
inline constexpr char kMakerName[] = "Tessaro Software";
inline constexpr char kMakerWeb[] = "www.tessaro-software.example";
inline constexpr char kMakerEMail[] = "info@tessaro-software.example";
}  // namespace app

}  // namespace pixolt
