#pragma once
// Builds the world a layout photographs: terrain with buildings and parked blocks under a grid
// flight, gently varied ground under a pole, an object on its pedestal for an orbit, a building
// front for a facade walk; and the control targets where the photographs can see them.

#include "synth/layouts.h"
#include "synth/options.h"
#include "synth/random.h"
#include "synth/scene.h"

namespace pixolt {

namespace synth {

// Builds the scene for the plan. Pole cameras are lifted onto the ground under them; figures
// describing the scene are added to plan.figures.
Scene BuildScene(const Options& options, LayoutPlan& plan, Random& random);

}  // namespace synth

}  // namespace pixolt
