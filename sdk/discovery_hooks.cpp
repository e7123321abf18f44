#include "sdk/discovery_hooks.h"

#include "sdk/discovery.h"
#include "sdk/hook_table.h"

namespace zv {
namespace {

// Discovery is installed from the start; tests may put probes of their own in its place.
HookTable<DiscoveryHooks> g_hooks(DiscoveryHooks{DiscoverCameras, ProbeCyUsbCamera, OpenWinUsbCamera, MakeWinUsbCamera});

}  // namespace

DiscoveryHooks discovery_hooks() { return g_hooks.get(); }

void install_discovery_hooks(const DiscoveryHooks& hooks) {
  g_hooks.update([&](DiscoveryHooks& entries) { entries = hooks; });
}

}  // namespace zv
