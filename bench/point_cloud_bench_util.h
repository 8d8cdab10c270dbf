#pragma once
// Shared by the point-cloud benchmarks: a synthetic reconstruction-like cloud, peak memory and
// one child process per case so that every case reports its own peak.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

namespace pixolt {

namespace bench {

// A gently rolling terrain sampled about once per unit square (mean spacing 1), with a little
// noise across the surface and colours that follow the position, like a merged dense model.
inline vtkSmartPointer<vtkPolyData> TerrainCloud(long long count, unsigned seed = 1) {
  const long long side = static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  std::normal_distribution<double> noise(0.0, 0.05);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(count);
  auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
  rgb->SetName("RGB");
  rgb->SetNumberOfComponents(3);
  rgb->SetNumberOfTuples(count);
  for (long long i = 0; i < count; ++i) {
    const long long column = i % side, row = i / side;  // a square grid, row by row
    const double x = static_cast<double>(column) + jitter(random);
    const double y = static_cast<double>(row) + jitter(random);
    const double z = 10.0 * std::sin(x / 50.0) + 8.0 * std::cos(y / 70.0) + noise(random);
    points->SetPoint(i, x, y, z);
    rgb->SetTypedComponent(i, 0, static_cast<unsigned char>(static_cast<long long>(x) % 256));
    rgb->SetTypedComponent(i, 1, static_cast<unsigned char>(static_cast<long long>(y) % 256));
    rgb->SetTypedComponent(i, 2, static_cast<unsigned char>(128 + 10 * z));
  }
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(points);
  cloud->GetPointData()->SetScalars(rgb);
  return cloud;
}

// A /proc/self/status figure in MB ("VmHWM" = peak resident set, "VmRSS" = now).
inline double StatusMegabytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream fields(line.substr(key.size() + 1));
      double kb = 0;
      fields >> kb;
      return kb / 1024.0;
    }
  return -1.0;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs one case in a child process (its peak memory is its own); false when it failed.
inline bool RunIsolated(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "1000000,5000000" -> numbers; an empty text gives the defaults.
inline std::vector<long long> ParseCounts(const std::string& text, std::vector<long long> defaults) {
  if (text.empty()) return defaults;
  std::vector<long long> counts;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) counts.push_back(std::atoll(item.c_str()));
  return counts;
}

// Value of "--name=value" among the arguments, or "".
inline std::string Option(int argc, char** argv, const std::string& name) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::string(argv[i]).substr(prefix.size());
  return "";
}

}  // namespace bench

}  // namespace pixolt
