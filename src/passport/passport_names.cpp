/*
 * Builds the text names of passports by joining their fields with "-". The date goes in as ready
 * text, which CalibrationDateText can supply, and only the editor name is cleaned after joining.
 */
#include "passport/passport_names.h"

#include <algorithm>
#include <string_view>

namespace pixolt {

namespace passport {
std::string MakeCalibrationPassportName(const std::string& camera, const std::string& serial,
                                        int nominalFocal, const std::string& date) {
  const std::string focal = std::to_string(nominalFocal) + "mm";
  if (serial.empty()) return camera + "-" + focal + "-" + date + "_Pixolt";
  return camera + "-" + serial + "-" + focal + "-" + date + "_Pixolt";
}

std::string MakeEditorPassportName(const std::string& camera, const std::string& serial,
                                   const std::string& lensSN, const std::string& date) {
  std::string name = camera + "-" + serial + "-" + lensSN + "-" + date;
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  // Works on the joined name, so a date "1 2.3" ends as "12_3"; the "-" separators are not in the
  // set and stay.
  std::replace_if(
      name.begin(), name.end(),
      [](char c) { return std::string_view("\\/.,*^").find(c) != std::string_view::npos; }, '_');
  return name;
}

std::string CalibrationDateText(std::time_t time) {
  std::tm local{};
  // A time that cannot be converted gives an empty text.
  if (!localtime_r(&time, &local)) return std::string();
  char text[32];
  const std::size_t n = std::strftime(text, sizeof(text), "%d%m%Y", &local);
  return std::string(text, n);
}
}  // namespace passport

}  // namespace pixolt
