#pragma once
// Descriptions of the machine for crash reports, the GPU status and the log lines.

#include <string>
#include <vector>

namespace pixolt {

namespace support {

// Distribution name from /etc/os-release and the kernel from uname, e.g.
// "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64 #1 SMP ...; x86_64".
std::string GetOSInfo();

// "Total: %d MB; Available: %d MB; In use: %d MB".
std::string GetRAMInfo();

// Physical memory in use, (total - available) / 2^20 rounded down, and the total rounded up to a
// whole MB. /proc/meminfo, else sysinfo(2).
int PhysicalMemoryUsedMB();
int PhysicalMemoryTotalMB();

// Names of the display adapters: OpenCL GPU devices when there are any, else the graphics cards
// under /sys/class/drm. Empty when none is found.
std::vector<std::string> GetDisplayAdaptersList();

// The executable's file title ("pixolt"), from /proc/self/exe.
std::string ExecutableTitle();
// The folder of the running executable, without trailing separator.
std::string ExecutableFolder();

// Parsing helpers, exposed for tests.
std::string PrettyNameFromOsRelease(const std::string& osReleaseText);
struct MemInfo {
  unsigned long long totalBytes = 0;
  unsigned long long availableBytes = 0;
};
// MemTotal and MemAvailable (kB) of a /proc/meminfo text; zeros when missing.
MemInfo MemInfoFromText(const std::string& meminfoText);
int UsedMB(const MemInfo& info);
int TotalMB(const MemInfo& info);

}  // namespace support

}  // namespace pixolt
