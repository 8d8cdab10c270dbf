#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Pixolt needs.
# Idempotent; run as root (or through sudo) on Debian 12.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-format file
  # the module graph of docs/architecture.md (scripts/module-graph.sh)
  graphviz
  # checks: clang-tidy (scripts/tidy.sh reads compile_commands.json with python3)
  clang-tidy python3
  # Qt 5 and VTK 9 (built against Qt 5)
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5opengl5-dev qt5-image-formats-plugins
  libvtk9-dev libvtk9-qt-dev
  # imaging, geometry, point clouds, adjustment
  libgdal-dev gdal-bin libopencv-dev libpcl-dev libceres-dev libeigen3-dev
  libgoogle-glog-dev libgflags-dev libexiv2-dev
  # small libraries
  libsimpleini-dev libcli11-dev libbackward-cpp-dev libdw-dev libgcrypt20-dev
  # OpenCL probe for the GPU test
  ocl-icd-opencl-dev opencl-headers clinfo
  # cluster runs of pixolt-cli under mpirun (VTK is built with MPI as well)
  openmpi-bin libopenmpi-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils libgl1-mesa-dri mesa-utils imagemagick
  # driving the desktop program by hand under Xvfb: a window manager and synthetic input
  openbox xdotool
  # checking the desktop entry and the AppStream metadata of the package
  desktop-file-utils appstream
  # benchmarks: the peer engine measured side by side, peak memory and arithmetic in the scripts
  colmap time bc
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
