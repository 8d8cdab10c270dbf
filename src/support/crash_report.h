#pragma once
// Crash reporting: a handler of fatal signals that writes a local report
// "crash-YYYYMMDD-HHMMSS-<pid>.txt" into <data folder>/CrashReports. Nothing is sent anywhere.
//
// Report layout: "Name: value" lines (continuation lines of a value are indented by two blanks):
// Application, Version, Subject, Time, Process, Signal, Crash kind (when known), Fault address,
// then the attached properties, then the stack trace.

#include <string>
#include <utility>
#include <vector>

namespace pixolt {

namespace support {

using CrashProperties = std::vector<std::pair<std::string, std::string>>;

// The "ExceptionTypeMeaning" text: one line per crash kind 0..12.
const std::string& ExceptionTypeMeaning();

// "%s (ver. %s) Error report".
std::string CrashReportSubject(const std::string& appName, const std::string& version);
// "CrashReports" inside the data folder.
std::string CrashReportFolder();

// The properties of every report: "ExceptionTypeMeaning", "OS_Info", "Screen_Pixel_Depth",
// "Screen_Resolution", "RAM_Info", "Graphic_Adapter_%d" and the five "User Data - ..." values
// from the profile. The screen values come from the GUI ("unknown" when empty).
CrashProperties CrashReportProperties(const std::string& screenResolution, const std::string& pixelDepth);

struct CrashReportSetup {
  std::string appName;
  std::string version;
  std::string folder;  // created when missing
  CrashProperties properties;
};

// This executable's title, the product version and the data folder's report folder.
CrashReportSetup DefaultCrashReportSetup(const std::string& screenResolution, const std::string& pixelDepth);

// Installs the handler for SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGSEGV (on an alternate stack of
// the calling thread, so that a stack overflow is reported too) and a terminate handler that
// marks the crash kind. The report text is prepared here so that the handler only formats
// numbers and writes. False with the reason in `error` when it cannot be installed.
bool InstallCrashReporting(const CrashReportSetup& setup, std::string& error);
// Restores the handlers that were there before. Nothing when not installed.
void UninstallCrashReporting();
bool IsCrashReportingInstalled();

// "crash-YYYYMMDD-HHMMSS-<pid>.txt" for a broken-down local time.
std::string CrashReportFileName(int year, int month, int day, int hour, int minute, int second, long pid);

}  // namespace support

}  // namespace pixolt
