/*
 * Describes the machine from what Linux offers in /etc, /proc and /sys, with a fallback for each
 * source that gives nothing. The parsers for os-release and meminfo take text, so they work
 * without the real files, and the public functions feed them. Memory figures are read afresh on
 * each call and carried in bytes until they are turned into MB. Missing data ends as "unknown", an
 * empty list or a shorter text.
 */
#include "support/system_info.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "support/gpu_probe.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace support {

namespace {

// A file that cannot be opened gives "", which the callers treat as nothing found.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Unquote(std::string value) {
  // The length check keeps a lone quote from counting as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string TrimLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

MemInfo CurrentMemInfo() {
  MemInfo info = MemInfoFromText(ReadText("/proc/meminfo"));
  // A zero total means the text was missing or had no MemTotal line.
  if (info.totalBytes == 0) {
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
      // The counts are in units of mem_unit bytes; the cast makes the product 64 bits wide.
      info.totalBytes = static_cast<unsigned long long>(si.totalram) * si.mem_unit;
      // sysinfo has no "available": free plus buffers is the closest it offers.
      info.availableBytes = static_cast<unsigned long long>(si.freeram + si.bufferram) * si.mem_unit;
    }
  }
  return info;
}

}  // namespace

std::string PrettyNameFromOsRelease(const std::string& osReleaseText) {
  std::istringstream lines(osReleaseText);
  std::string line, name, version;
  while (std::getline(lines, line)) {
    line = TrimLine(line);
    // Wins as soon as it is met, even after NAME or VERSION. The prefixes must start the line, so
    // VERSION_ID= is not taken for VERSION=.
    if (line.rfind("PRETTY_NAME=", 0) == 0) return Unquote(line.substr(12));
    if (line.rfind("NAME=", 0) == 0) name = Unquote(line.substr(5));
    if (line.rfind("VERSION=", 0) == 0) version = Unquote(line.substr(8));
  }
  if (name.empty()) return {};
  return version.empty() ? name : name + " " + version;
}

std::string GetOSInfo() {
  std::string distribution = PrettyNameFromOsRelease(ReadText("/etc/os-release"));
  if (distribution.empty()) distribution = PrettyNameFromOsRelease(ReadText("/usr/lib/os-release"));
  std::string kernel;
  struct utsname u {};
  if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release + " " + u.version + "; " + u.machine;
  if (distribution.empty()) return kernel.empty() ? "unknown" : kernel;
  return kernel.empty() ? distribution : distribution + "; " + kernel;
}

MemInfo MemInfoFromText(const std::string& meminfoText) {
  MemInfo info;
  std::istringstream lines(meminfoText);
  std::string label;
  unsigned long long value = 0;
  std::string unit;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    // Skips lines without a number after the first word. The label keeps its colon, as >> stops
    // only at white space.
    if (!(fields >> label >> value)) continue;
    // The file counts in units of 1024 bytes: "MemTotal: 2048 kB" gives 2097152, which TotalMB
    // shows as 2.
    if (label == "MemTotal:") info.totalBytes = value * 1024ULL;
    if (label == "MemAvailable:") info.availableBytes = value * 1024ULL;
  }
  return info;
}

int UsedMB(const MemInfo& info) {
  // The values are unsigned, so a plain difference would wrap to a huge number if more were
  // available than the total.
  const unsigned long long used =
      info.totalBytes > info.availableBytes ? info.totalBytes - info.availableBytes : 0;
  return static_cast<int>(used >> 20);
}

int TotalMB(const MemInfo& info) {
  // Rounds up, while UsedMB rounds down: one byte over 2 MB counts as 3 here.
  return static_cast<int>((info.totalBytes + (1ULL << 20) - 1) >> 20);
}

int PhysicalMemoryUsedMB() {
  return UsedMB(CurrentMemInfo());
}
int PhysicalMemoryTotalMB() {
  return TotalMB(CurrentMemInfo());
}

std::string GetRAMInfo() {
  // One reading serves all three figures, so they belong to the same moment.
  const MemInfo info = CurrentMemInfo();
  if (info.totalBytes == 0) return "unknown";
  return "Total: " + std::to_string(TotalMB(info)) +
         " MB; Available: " + std::to_string(info.availableBytes >> 20) +
         " MB; In use: " + std::to_string(UsedMB(info)) + " MB";
}

std::vector<std::string> GetDisplayAdaptersList() {
  std::vector<std::string> adapters;
  for (const GpuDeviceInfo& device : ListGpuDevices())
    adapters.push_back(device.platformName.empty() ? device.deviceName
                                                   : device.deviceName + " (" + device.platformName + ")");
  if (!adapters.empty()) return adapters;

  // Without OpenCL: the graphics cards the kernel knows ("card0", not the connectors "card0-HDMI-A-1").
  std::error_code ec;
  std::vector<fs::path> cards;
  // With the error code, a missing folder gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/sys/class/drm", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) cards.push_back(entry.path());
  }
  // Directory order is unspecified. The sort is by text, so "card10" comes before "card2".
  std::sort(cards.begin(), cards.end());
  for (const fs::path& card : cards) {
    std::string driver, pciId;
    std::istringstream uevent(ReadText(card / "device" / "uevent"));
    std::string line;
    while (std::getline(uevent, line)) {
      if (line.rfind("DRIVER=", 0) == 0) driver = line.substr(7);
      if (line.rfind("PCI_ID=", 0) == 0) pciId = line.substr(7);
    }
    // The card name is always there; the driver and the bracketed PCI id follow only when uevent
    // gave them.
    std::string text = card.filename().string();
    if (!driver.empty()) text += " " + driver;
    if (!pciId.empty()) text += " [" + pciId + "]";
    adapters.push_back(text);
  }
  return adapters;
}

std::string ExecutableTitle() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The link names the running program whatever its arguments say; the fixed title serves when it
  // cannot be read.
  return ec ? std::string("pixolt") : exe.stem().string();
}

std::string ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Falls back to the working directory, which need not be where the program lies.
  return ec ? fs::current_path(ec).string() : exe.parent_path().string();
}

}  // namespace support

}  // namespace pixolt
