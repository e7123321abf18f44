// A library loaded as the planetarium host loads a plug-in: by dlopen, every function found by
// dlsym. It is never closed: ZORVEXQuit through dlsym stops the library's threads before exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "x2/plugin_entry.h"
#include "x2_host/module/zvtest_control.h"

namespace zv::test {

// The entry points every library holding the plug-in exports.
struct PluginEntries {
  SbPlugInName2Function name = nullptr;
  SbPlugInFactory2Function factory = nullptr;
  void (*quit)() = nullptr;
};

// Opens the library at `path` (once per process and path) and finds its entry points; a gtest
// failure names what is missing.
PluginEntries load_plugin(const std::string& path);
// The test module's control surface; all null when it is missing.
ZvTestControls load_module_controls(const std::string& path);

// The texts the control surface measures and fills.
std::string read_text(size_t (*fill)(char*, size_t));
std::string read_text(size_t (*fill)(const char*, char*, size_t), const char* serial);

}  // namespace zv::test
