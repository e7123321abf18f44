// The constant profiles of the FPGA-sequenced sensor bases.
#pragma once

#include "cameras/usb3/sequenced_base.h"

namespace zv::sequenced {

extern const SequencedProfile kAcacia;
extern const SequencedProfile kMimosa;
extern const SequencedProfile kWalnut;
extern const SequencedProfile kHemlock;
extern const SequencedProfile kBaobab;

}  // namespace zv::sequenced
