/*
 * Decides which injected fault strikes a transfer, running one shared pass over either the request
 * faults or the pipe faults.
 */
#include "sim/faults.h"

#include <algorithm>

namespace zv::sim {
namespace {

template <typename Fault, typename Match>
std::optional<Fault> take(std::vector<Fault>& faults, Match matches) {
  std::optional<Fault> struck;
  for (auto& f : faults) {
    if (!matches(f)) continue;
    if (f.skip > 0) {
      --f.skip;
    } else if (!struck && f.count > 0) {
      // Copied before its count drops; a second ready fault keeps its count and strikes the next
      // matching transfer instead.
      struck = f;
      if (f.count != kEveryTime) --f.count;
    }
  }
  std::erase_if(faults, [](const Fault& f) { return f.count == 0; });
  return struck;
}

}  // namespace

std::optional<RequestFault> FaultPlan::take_request(uint8_t request) {
  return take(requests_, [&](const RequestFault& f) { return !f.request || *f.request == request; });
}

std::optional<PipeFault> FaultPlan::take_pipe(uint8_t endpoint) {
  return take(pipes_, [&](const PipeFault& f) { return !f.endpoint || *f.endpoint == endpoint; });
}

}  // namespace zv::sim
