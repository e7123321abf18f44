// A stand-in for the outside virtual-webcam component: registered under its class id, it
// records every call as "slot arguments..." and counts its living objects.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"

namespace zv::test {

class FakeVirtualCamClass {
 public:
  FakeVirtualCamClass();   // registers the class
  ~FakeVirtualCamClass();  // removes it
  FakeVirtualCamClass(const FakeVirtualCamClass&) = delete;
  FakeVirtualCamClass& operator=(const FakeVirtualCamClass&) = delete;

  static std::vector<std::string> calls();
  static void clear_calls();
  static int living();
  // What IsPlaying reports from now on.
  static void set_playing(VARIANT_BOOL value);
};

}  // namespace zv::test
