#pragma once
// The EXIF entries of a photograph as the tools library lists them: one text per entry, the
// entry's name, a colon, a blank and its value ("Camera Model: NIKON D700"). Values are exiv2's
// interpreted forms ("1/800 s", "F5.6", "35.0 mm"); a value may hold colons itself (times).
//
// Names always given when the photograph has EXIF data: "File Name", "Resolution". Others as the
// photograph has them: "File Size", "Camera Make", "Camera Model", "Serial Number", "Lens Model",
// "Shoot Time", "Exposure Time", "Aperture", "ISO", "Focal Length", "Focal Length 35mm",
// "Exposure Program", "Exposure Bias", "Metering Mode", "Flash", "White Balance", "Orientation",
// "Software", "GPS Latitude", "GPS Longitude", "GPS Altitude".

#include <string>
#include <vector>

namespace pixolt {

namespace support {

// Fills `entries` (emptied first) with the photograph's EXIF entries. False, with no entries,
// when the file cannot be read or carries no EXIF data. Safe to call from several threads.
bool GetExifData(const std::string& path, std::vector<std::string>& entries);

}  // namespace support

}  // namespace pixolt
