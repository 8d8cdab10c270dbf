#pragma once
// Names under which passports are stored in the archive.

#include <ctime>
#include <string>

namespace pixolt {

namespace passport {
// Passports made by the self-calibration (stored with ".cvcc"):
// "<camera>-<serial>-<focal>mm-<date>_Pixolt", or without the serial field when it is empty.
// Not cleaned: the caller checks the name as a file name.
std::string MakeCalibrationPassportName(const std::string& camera, const std::string& serial,
                                        int nominalFocal, const std::string& date);

// Passports made with the editor (stored with ".bcc"): "<camera>-<serial>-<lens serial>-<date>"
// with every blank removed and each of \ / . , * ^ replaced by "_".
std::string MakeEditorPassportName(const std::string& camera, const std::string& serial,
                                   const std::string& lensSN, const std::string& date);

// The calibration date as written into passports and their names: day, month and year as
// "%d%m%Y" (01022012), in local time.
std::string CalibrationDateText(std::time_t time);
}  // namespace passport

}  // namespace pixolt
