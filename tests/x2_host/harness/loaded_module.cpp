/*
 * Resolves a library's functions by name at run time, so the harness needs none of them at link
 * time. Both loaders share the same open and lookup helpers, which record a gtest failure and
 * carry on, so a missing library or symbol reaches the caller as a null pointer.
 */
#include "loaded_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

namespace zv::test {
namespace {

void* open_library(const std::string& path) {
  // RTLD_NOW resolves undefined functions here, so an incomplete library fails at load instead of
  // at some later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  return library;
}

template <typename Function>
void find(void* library, const char* name, Function& out) {
  // On Linux a null handle means RTLD_DEFAULT, and dlsym would search the whole process instead of
  // failing.
  out = library == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(library, name));
  EXPECT_NE(out, nullptr) << name;
}

}  // namespace

PluginEntries load_plugin(const std::string& path) {
  void* library = open_library(path);  // dlopen counts references: the same path is opened once
  PluginEntries entries;
  find(library, "sbPlugInName2", entries.name);
  find(library, "sbPlugInFactory2", entries.factory);
  find(library, "ZORVEXQuit", entries.quit);
  return entries;
}

ZvTestControls load_module_controls(const std::string& path) {
  void* library = open_library(path);
  const ZvTestControls* (*controls)() = nullptr;
  find(library, "zvtest_controls", controls);
  return controls != nullptr ? *controls() : ZvTestControls{};
}

std::string read_text(size_t (*fill)(char*, size_t)) {
  // One byte more than the measured length, for the terminator.
  std::vector<char> buffer(fill(nullptr, 0) + 1);
  // Lines may arrive between the two calls: the text is cut to the first length.
  fill(buffer.data(), buffer.size());
  return buffer.data();
}

std::string read_text(size_t (*fill)(const char*, char*, size_t), const char* serial) {
  std::vector<char> buffer(fill(serial, nullptr, 0) + 1);
  fill(serial, buffer.data(), buffer.size());
  return buffer.data();
}

}  // namespace zv::test
