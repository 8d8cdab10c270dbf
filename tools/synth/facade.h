#pragma once
// A building front for the facade walk: storeys of windows set back into the wall, ledges
// between storeys, pilasters between the window bays and a plinth. The front lies in the
// vertical plane y = 0 of the local frame, faces -y, and runs along x from 0 to `length`;
// u = x along the front, v = z up. Depth(u, v) is the outward relief (towards -y).
//
// Every edge of the relief sits on multiples of `step`, so the triangulated grid follows it
// without jagged edges.

#include <cstdint>

namespace pixolt {

namespace synth {

struct FacadeDesign {
  enum class Zone { Plaster, Glass, Frame, Ledge, Pilaster, Plinth };

  double length = 36.0;
  double height = 11.0;
  double step = 0.05;   // grid step of the relief
  double bay = 3.0;     // window spacing along u
  double storey = 3.2;  // storey height
  double windowWidth = 1.2;
  double windowHeight = 1.6;
  double sill = 1.0;  // window bottom above the storey floor
  double frameWidth = 0.08;
  double recess = 0.18;  // window set-back
  double ledgeHeight = 0.2, ledgeDepth = 0.12;
  double pilasterWidth = 0.4, pilasterDepth = 0.06;
  double plinthHeight = 0.7, plinthDepth = 0.05;
  std::uint32_t seed = 1;

  Zone ZoneAt(double u, double v) const;
  double Depth(double u, double v) const;
  // True when the whole square of half-side r around (u, v) is plain plaster.
  bool IsPlainWall(double u, double v, double r) const;
};

}  // namespace synth

}  // namespace pixolt
