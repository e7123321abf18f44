#include "sdk/discovery_hooks.h"

#include "sdk/discovery.h"
#include "sdk/hook_table.h"

namespace zv {
namespace {

HookTable<DiscoveryHooks> g_hooks(DiscoveryHooks{ScanZORVEXInside, ProbeCyUsbCamera, OpenWinUsbCamera,
                                                 MakeWinUsbCamera});

}  // namespace

DiscoveryHooks discovery_hooks() { return g_hooks.get(); }

void install_discovery_hooks(const DiscoveryHooks& hooks) {
  g_hooks.update([&](DiscoveryHooks& entries) { entries = hooks; });
}

}  // namespace zv
