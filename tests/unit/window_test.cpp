// The window kit: apply_window stores one window into the geometry members, same_as_last answers
// from the key last applied (region, depth, bins and stream mode), and a region off the output is
// pulled back to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/window.h"
#include "camera/zorbase.h"

namespace {

using zv::Rect;
using zv::Window;
using zv::WindowKey;

// Builds the window most tests here start from. The request (3, 5, 100x50) is in binned pixels and
// the region in sensor pixels, so with 2x2 bins the region is (6, 10, 200x100). Overscan holds an
// empty Rect rather than no value, and apply_window treats the two differently.
Window sample_window() {
  return {.key = {.request = {3, 5, 100, 50}, .xbin = 2, .ybin = 2, .bits = 16, .stream = true},
          .output = {1, 2, 400, 300},
          .region = {6, 10, 200, 100},
          .image_width = 100,
          .image_height = 50,
          .unbinned = {6, 10, 200, 100},
          .effective = Rect{3, 5, 100, 50},
          .overscan = Rect{}};
}

TEST(Window, ApplyStoresEveryMemberAndTheKey) {
  const auto cam = std::make_unique<ZORBASE>();
  // A non-zero start value, so the 0 expected after the apply can only come from storing the
  // sample's empty overscan Rect.
  cam->overScanSizeX = 7;
  cam->apply_window(sample_window());
  EXPECT_EQ(cam->camxbin, 2u);
  EXPECT_EQ(cam->camybin, 2u);
  EXPECT_EQ(cam->camx, 100u);
  EXPECT_EQ(cam->camy, 50u);
  EXPECT_EQ((Rect{cam->chipoutputx, cam->chipoutputy, cam->chipoutputsizex, cam->chipoutputsizey}),
            (Rect{1, 2, 400, 300}));
  EXPECT_EQ((Rect{cam->roixstart, cam->roiystart, cam->roixsize, cam->roiysize}), (Rect{6, 10, 200, 100}));
  EXPECT_EQ((Rect{cam->unbinningx, cam->unbinningy, cam->unbinningxsize, cam->unbinningysize}),
            (Rect{6, 10, 200, 100}));
  EXPECT_EQ((Rect{cam->onlyStartX, cam->onlyStartY, cam->onlySizeX, cam->onlySizeY}), (Rect{3, 5, 100, 50}));
  EXPECT_EQ(cam->overScanSizeX, 0u);
  // The last members come from the window's key, not from its region: they hold the binned request
  // (3, 5, 100x50), which same_as_last compares later.
  EXPECT_EQ((Rect{cam->lastx, cam->lasty, cam->lastxsize, cam->lastysize}), (Rect{3, 5, 100, 50}));
  EXPECT_EQ(cam->lastcambit, 16u);
  EXPECT_EQ(cam->lastcamxbin, 2u);
  EXPECT_EQ(cam->lastcamybin, 2u);
}

TEST(Window, EmptyAreasAreKeptAndCurrentWindowReadsTheMembersBack) {
  const auto cam = std::make_unique<ZORBASE>();
  cam->onlySizeX = 11;
  cam->overScanSizeY = 12;
  Window w = sample_window();
  // Without a value, either area tells apply_window to leave its members alone, so the 11 and 12
  // set above must survive.
  w.effective = w.overscan = std::nullopt;
  cam->apply_window(w);
  EXPECT_EQ(cam->onlySizeX, 11u);
  EXPECT_EQ(cam->overScanSizeY, 12u);
  const Window back = cam->current_window();
  EXPECT_EQ(back.output, w.output);
  EXPECT_EQ(back.region, w.region);
  EXPECT_EQ(back.unbinned, w.unbinned);
  EXPECT_EQ(back.image_width, 100u);
  // current_window gives back an area even though the applied window had none: it is built from
  // the members, with 11 as the width and zeros in the members nobody set.
  EXPECT_EQ(back.effective, (Rect{0, 0, 11, 0}));
  EXPECT_EQ(back.overscan, (Rect{0, 0, 0, 12}));
}

TEST(Window, SameAsLastComparesRegionDepthBinsAndStreamMode) {
  const auto cam = std::make_unique<ZORBASE>();
  const WindowKey last = sample_window().key;
  EXPECT_FALSE(cam->same_as_last(last)) << "nothing applied yet";
  cam->apply_window(sample_window());
  struct Case {
    const char* name;
    WindowKey key;
    bool same;
  };
  // Each call copies the applied key and changes that copy, so a case differs from the key in one
  // field and a wrong answer points at the field that was not compared.
  auto with = [&](auto change) {
    WindowKey k = last;
    change(k);
    return k;
  };
  const std::vector<Case> cases = {
      {"the same", last, true},
      {"another start", with([](WindowKey& k) { k.request.x = 4; }), false},
      {"another size", with([](WindowKey& k) { k.request.height = 51; }), false},
      {"another x bin", with([](WindowKey& k) { k.xbin = 1; }), false},
      {"another y bin", with([](WindowKey& k) { k.ybin = 1; }), false},
      {"another depth", with([](WindowKey& k) { k.bits = 8; }), false},
      {"another stream mode", with([](WindowKey& k) { k.stream = false; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(cam->same_as_last(c.key), c.same) << c.name;
  // The same key matched in the first case above, so the false that follows is due to the
  // forgetting alone.
  cam->forget_last_window();
  EXPECT_FALSE(cam->same_as_last(last)) << "forgotten";
}

TEST(Window, WindowKeyTakesTheCamerasBinsDepthAndMode) {
  const auto cam = std::make_unique<ZORBASE>();
  cam->camxbin = 3;
  cam->camybin = 4;
  cam->cambits = 8;
  cam->streammode = 1;
  // No window has been applied here: bins, depth and mode come from the camera's current members,
  // and the integer streammode 1 becomes the key's true.
  EXPECT_EQ(cam->window_key(1, 2, 30, 40),
            (WindowKey{.request = {1, 2, 30, 40}, .xbin = 3, .ybin = 4, .bits = 8, .stream = true}));
}

TEST(Window, ARegionOffTheOutputBecomesTheWholeOutputOnThatAxis) {
  struct Case {
    const char* name;
    Rect region;
    Rect expected;
  };
  // The limit is inclusive: 900 + 100 = 1000 stays, while 901 + 100 = 1001 resets x to 0 and the
  // width to 1000 and leaves y and height as they were. In the last case UINT32_MAX + 2 would wrap
  // to 1 in 32 bits and look as if it fitted.
  const std::vector<Case> cases = {
      {"inside", {10, 20, 100, 50}, {10, 20, 100, 50}},
      {"to the edge", {900, 700, 100, 100}, {900, 700, 100, 100}},
      {"past the right edge", {901, 20, 100, 50}, {0, 20, 1000, 50}},
      {"past the bottom", {10, 701, 100, 100}, {10, 0, 100, 800}},
      {"a sum that would wrap", {UINT32_MAX, 0, 2, 1}, {0, 0, 1000, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(zv::clamp_to_output(c.region, 1000, 800), c.expected) << c.name;
}

// A frame read takes its geometry under the settings lock while the application applies windows:
// each snapshot is one whole window, never half of two (run under ThreadSanitizer).
class LockedReader : public ZORBASE {
 public:
  Rect region_snapshot() {
    // The guard is released only after the returned Rect is built, so the four reads form one unit
    // against a store made under the same lock.
    std::lock_guard lock(settings_lock());
    return {roixstart, roiystart, roixsize, roiysize};
  }
};

TEST(Window, ApplyIsOneStoreForAReaderUnderTheSettingsLock) {
  const auto cam = std::make_unique<LockedReader>();
  Window small = sample_window();
  Window large = sample_window();
  // The two regions differ in all four members, so a mixed snapshot such as (0, 0, 200x100) equals
  // neither.
  large.region = {0, 0, 400, 300};
  // Must come before the thread starts: a snapshot of the members as constructed would match
  // neither window.
  cam->apply_window(small);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const Rect r = cam->region_snapshot();
      EXPECT_TRUE(r == small.region || r == large.region) << r.x << " " << r.width;
    }
  });
  for (int i = 0; i < 2000; ++i) cam->apply_window(i % 2 == 0 ? large : small);
  done = true;
  // The reader uses cam, done and both windows by reference, so it has to end before they go out
  // of scope.
  reader.join();
}

}  // namespace
