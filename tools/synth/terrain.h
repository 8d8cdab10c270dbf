#pragma once
// Ground relief as a height function z(x, y): broad hills, small bumps and, for close-range
// scenes, pebbles. The relief fades to the base height at the border of its extent, where the
// flat ground plane of the scene takes over.

#include <cstdint>

namespace pixolt {

namespace synth {

struct TerrainModel {
  double baseZ = 0.0;
  // Detailed extent (local metres) and the width of the fade to baseZ inside it.
  double minX = -50.0, maxX = 50.0, minY = -50.0, maxY = 50.0;
  double fade = 10.0;
  double hillAmplitude = 0.0, hillWavelength = 80.0;
  double bumpAmplitude = 0.0, bumpWavelength = 4.0;
  // Pebbles: domes of this height on cells of this size (0: none).
  double pebbleHeight = 0.0, pebbleCell = 0.0;
  // A plane tilt (rise per metre along x and y).
  double slopeX = 0.0, slopeY = 0.0;
  std::uint32_t seed = 1;

  double Height(double x, double y) const;
  // True when (x, y) lies within the detailed extent.
  bool Contains(double x, double y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};

}  // namespace synth

}  // namespace pixolt
