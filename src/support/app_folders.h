#pragma once
// Application folders: the data folder ("Lumo") with the passport archive and the GPU tester's
// work folder. "Lumo" is the data folder's historical name, kept so that existing archives are found.
// $PIXOLT_DATA_DIR overrides the data folder, else $XDG_DATA_HOME/Lumo, else
// ~/.local/share/Lumo.

#include <string>

namespace pixolt {

namespace support {

// The data folder path, without trailing separator (not created).
std::string AppDataFolder();
// "CameraPassports" inside the data folder, without trailing separator.
std::string PassportArchivePath();
// "TestGPU" inside the data folder.
std::string GpuTestFolder();
// Creates the data folder and the passport archive when missing; false when that fails.
bool CreateAppFolders();

}  // namespace support

}  // namespace pixolt
