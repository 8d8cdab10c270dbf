#pragma once
// The passport's values as shown to the user ("Info" of the passport list, `passport show`).

#include <optional>
#include <string>

namespace pixolt {

class CCameraPassport;

namespace passport {
// Nothing for a passport with pixel size 0, which cannot be shown.
std::optional<std::string> PassportInfoText(const CCameraPassport& passport);
}  // namespace passport

}  // namespace pixolt
