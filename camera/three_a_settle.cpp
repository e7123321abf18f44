// The automatic exposure's guard against circling around a band narrower than its steps.
#include <cmath>

#include "camera/three_a_steps.h"

namespace zv::three_a {
namespace {

// Keeps the latest probe on each side of the band and uses the opposite one to veto a step that
// reaches or passes it.
constexpr double kBandLow = 140;
constexpr double kBandCentre = 160;

}  // namespace

double settle(Bracket& bracket, double position, double m, double proposed) {
  const bool below = m < kBandLow;
  if (below) {
    bracket.below = Bracket::Probe{position, m};
    if (bracket.above && bracket.above->position <= position) bracket.above.reset();
  } else {
    bracket.above = Bracket::Probe{position, m};
    if (bracket.below && bracket.below->position >= position) bracket.below.reset();
  }
  const std::optional<Bracket::Probe>& far = below ? bracket.above : bracket.below;
  const bool jumps_across = far && (below ? proposed >= far->position : proposed <= far->position);
  if (!jumps_across) return proposed;
  // A tie stays put. At 50 with m 130, proposing 51 where 185 was seen, 30 against 25 moves to 51;
  // there the proposal 50 is refused, 25 against 30.
  return std::fabs(m - kBandCentre) <= std::fabs(far->m - kBandCentre) ? position : far->position;
}

}  // namespace zv::three_a
