// The virtual-webcam exports against a recording stand-in for the outside component, and
// against a machine without it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "sdk/device_table.h"
#include "support/fake_virtual_cam.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::FakeVirtualCamClass;
using Strings = std::vector<std::string>;

// The slot of cydev these tests fill by hand and the handle they store in it. The exports are then
// called with kHandle, so no camera has to be scanned or opened.
constexpr uint32_t kIndex = 5;
constexpr uint64_t kHandle = 0x7CA3;

// Expected entries hold pointers as text, and the form %p gives differs between C libraries, so it
// is formatted here at run time instead of being written out as a literal.
std::string pointer_text(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// Every export once, with fixed arguments; each returns its result.
std::vector<std::function<int32_t(uint64_t)>> every_export() {
  // Static, so the lambdas reach them without a capture and the addresses stay valid after this
  // function returns. Init comes first and Release last in the list, and the tests that run it as
  // a whole depend on Init leading.
  static uint8_t rgb[12];
  static double out;
  static uint8_t playing;
  return {
      [](uint64_t h) { return VirutalCamInit(h); },
      [](uint64_t h) { return VirualCamPlayVideoDevice(h, 1); },
      [](uint64_t h) { return VirualCamPlayBuffer(h, rgb, 2, 2); },
      [](uint64_t h) { return VirualCamPlayBufferEx(h, nullptr, 2, 2); },
      [](uint64_t h) { return VirualCamAddOverlay(h, 1, nullptr, 3, 4); },
      [](uint64_t h) { return VirualCamAddText(h, 1, "t", "f", 1, 2, 3, 4, 5, 6, 7, 8); },
      [](uint64_t h) { return VirualCamStopPlay(h); },
      [](uint64_t h) { return VirualCamChnageDefaultSettings(h, 1, 1); },
      [](uint64_t h) { return VirtualCamGet_CurrentVideoDuration(h, &out); },
      [](uint64_t h) { return VirtualCamGet_CurrentVideoPosition(h, &out); },
      [](uint64_t h) { return VirtualCamGet_IsPlaying(h, &playing); },
      [](uint64_t h) { return VirualCamRelease(h); },
  };
}

class VirtualWebcam : public ::testing::Test {
 protected:
  // COM is initialised for the test's own thread, and writing the handle is all it takes for the
  // exports to find the record.
  VirtualWebcam() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    cydev[kIndex].handle = kHandle;
  }
  // A test's local fake is already destroyed when this runs, so a component the test left behind
  // is released only now. That has to come before the slot is reset and before COM is closed. With
  // nothing held the release returns -1, which is ignored.
  ~VirtualWebcam() override {
    VirualCamRelease(kHandle);
    ResetCyDev(kIndex);
    CoUninitialize();
  }
};

// The fake is registered here, so a call that slipped past the handle check would show up in its
// log or its count of living objects. Init is held to the same check as the rest.
TEST_F(VirtualWebcam, HandleOfNoCameraCallsNothing) {
  FakeVirtualCamClass fake;
  for (const auto& call : every_export()) {
    EXPECT_EQ(call(0), -1);
    EXPECT_EQ(call(0x1234), -1);
  }
  EXPECT_TRUE(FakeVirtualCamClass::calls().empty());
  EXPECT_EQ(FakeVirtualCamClass::living(), 0);
}

TEST_F(VirtualWebcam, WithoutTheComponentInitFailsAndTheRestDoNothing) {
  zv::test::LogCapture log;
  for (const auto& call : every_export()) EXPECT_EQ(call(kHandle), -1);
  EXPECT_EQ(cydev[kIndex].vcam, nullptr);
  // 0x80040154 is COM's "class not registered", the result of creating the component while no fake
  // exists.
  EXPECT_TRUE(log.contains("CoCreateInstance failed 0x80040154"));

  FakeVirtualCamClass fake;
  // Undoes the fixture's initialisation, so this Init fails although the class is now registered.
  // COM is initialised again below to give the destructor's CoUninitialize its partner.
  CoUninitialize();  // a thread that has not initialised COM cannot create it either
  EXPECT_EQ(VirutalCamInit(kHandle), -1);
  EXPECT_EQ(FakeVirtualCamClass::living(), 0);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

TEST_F(VirtualWebcam, EachExportReachesItsSlot) {
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  // Each log entry is a slot number followed by the arguments that arrived there. Init itself
  // already makes one call, which passes the camera's name.
  EXPECT_EQ(FakeVirtualCamClass::calls(), Strings{"21 ZORVEX Camera(WDM)"});
  FakeVirtualCamClass::clear_calls();

  uint8_t rgb[2 * 3 * 3] = {};
  double duration = 0, position = 0;
  VARIANT frame;
  VariantInit(&frame);
  // Type 17 is an unsigned byte, yet the log prints the whole 64-bit member: 0x1234 appears as
  // 4660, which shows the caller's variant arrived with its contents.
  frame.vt = 17;
  frame.llVal = 0x1234;
  EXPECT_EQ(VirualCamPlayVideoDevice(kHandle, 3), 0);
  EXPECT_EQ(VirualCamPlayBuffer(kHandle, rgb, 3, 2), 0);
  EXPECT_EQ(VirualCamPlayBufferEx(kHandle, &frame, 640, 480), 0);  // the component's error is ignored
  EXPECT_EQ(VirualCamAddOverlay(kHandle, 0, rgb, 5, 6), 0);       // disabled: no call
  EXPECT_EQ(VirualCamAddOverlay(kHandle, 1, rgb, 5, 6), 0);
  EXPECT_EQ(VirualCamAddText(kHandle, 1, "Hello", "Arial", 1, 2, 3, 4, 5, 6, 7, 8), 0);
  // Unlike a disabled overlay, disabled text still makes a call, with null strings and zeros in
  // place of the caller's arguments.
  EXPECT_EQ(VirualCamAddText(kHandle, 0, "Hello", "Arial", 1, 2, 3, 4, 5, 6, 7, 8), 0);
  EXPECT_EQ(VirualCamStopPlay(kHandle), 0);
  // One export, three calls: slot 18 without arguments, then the second argument in slot 20, then
  // the first in slot 19.
  EXPECT_EQ(VirualCamChnageDefaultSettings(kHandle, 9, 1), 0);
  EXPECT_EQ(VirtualCamGet_CurrentVideoDuration(kHandle, &duration), 0);
  EXPECT_EQ(VirtualCamGet_CurrentVideoPosition(kHandle, &position), 0);
  // The whole log is compared, so an extra, lost or reordered call fails too. The overlay's entry
  // ends in 10 10 0, which the caller did not pass, and the two video queries hand over the
  // caller's own pointers.
  EXPECT_EQ(FakeVirtualCamClass::calls(), (Strings{
                                              "12 3",
                                              "15 " + pointer_text(rgb) + " 3 2",
                                              "16 vt=17 4660 640 480",
                                              "22 vt=0 5 6 10 10 0",
                                              "23 Hello Arial 1 2 3 4 5 6 7 8",
                                              "23 (null) (null) 0 0 0 0 0 0 0 0",
                                              "14",
                                              "18",
                                              "20 1",
                                              "19 9",
                                              "11 " + pointer_text(&duration),
                                              "9 " + pointer_text(&position),
                                          }));

  EXPECT_EQ(VirualCamRelease(kHandle), 0);
  EXPECT_EQ(FakeVirtualCamClass::living(), 0);
  // Drops the entry the release has just logged, so the comparison below sees only what the loop
  // causes.
  FakeVirtualCamClass::clear_calls();
  for (const auto& call : every_export()) {
    // Init is first and succeeds, so its component is released at once and the remaining exports
    // find none. That leaves one naming call and one "2", the entry a release logs.
    if (call(kHandle) == 0) VirualCamRelease(kHandle);  // only Init brings a component back
  }
  EXPECT_EQ(FakeVirtualCamClass::calls(), (Strings{"21 ZORVEX Camera(WDM)", "2"}));
}

// Text and font are read up to their zero or 256 and 32 bytes: a caller's buffer of exactly that
// size without a zero is read to its end and no further (the address sanitizer sees any byte past).
TEST_F(VirtualWebcam, TextAndFontAreReadWithinTheirBuffers) {
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  FakeVirtualCamClass::clear_calls();
  // Vectors add no terminating zero, so the byte after each buffer is already outside its
  // allocation.
  const std::vector<char> text(256, 'T'), font(32, 'F');
  EXPECT_EQ(VirualCamAddText(kHandle, 1, text.data(), font.data(), 1, 2, 3, 4, 5, 6, 7, 8), 0);
  // These are terminated but too long: 300 characters are cut to 256 and 40 to 32.
  const std::string longer_text(300, 't'), longer_font(40, 'f');
  EXPECT_EQ(VirualCamAddText(kHandle, 1, longer_text.c_str(), longer_font.c_str(), 1, 2, 3, 4, 5, 6, 7, 8), 0);
  const std::string rest = " 1 2 3 4 5 6 7 8";
  EXPECT_EQ(FakeVirtualCamClass::calls(),
            (Strings{"23 " + std::string(256, 'T') + " " + std::string(32, 'F') + rest,
                     "23 " + std::string(256, 't') + " " + std::string(32, 'f') + rest}));
}

TEST_F(VirtualWebcam, IsPlayingOnlyForVariantTrue) {
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  // VARIANT_TRUE is -1, all bits set, so 1 and 0x7FFF are nonzero without being true and must be
  // answered with 0.
  const std::pair<VARIANT_BOOL, uint8_t> cases[] = {{VARIANT_TRUE, 1}, {VARIANT_FALSE, 0}, {1, 0}, {0x7FFF, 0}};
  for (const auto& [value, expected] : cases) {
    FakeVirtualCamClass::set_playing(value);
    // 77 is neither answer, so a call that wrote nothing would be noticed.
    uint8_t playing = 77;
    EXPECT_EQ(VirtualCamGet_IsPlaying(kHandle, &playing), 0);
    EXPECT_EQ(playing, expected) << value;
  }
  EXPECT_EQ(VirtualCamGet_IsPlaying(kHandle, nullptr), 0);  // asked, nowhere to answer
}

TEST_F(VirtualWebcam, SecondInitReplacesTheComponent) {
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  EXPECT_EQ(FakeVirtualCamClass::living(), 1);
  // The "2" stands between the two namings: the first component is released before the second gets
  // its name.
  EXPECT_EQ(FakeVirtualCamClass::calls(), (Strings{"21 ZORVEX Camera(WDM)", "2", "21 ZORVEX Camera(WDM)"}));
}

// The record notes that it holds a component, however it was made, and forgets it with it.
TEST_F(VirtualWebcam, RecordKnowsWhetherItHoldsAComponent) {
  EXPECT_EQ(VirutalCamInit(kHandle), -1);  // nothing registered
  EXPECT_EQ(cydev[kIndex].vcamOn, 0);
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  EXPECT_EQ(cydev[kIndex].vcamOn, 1);
  EXPECT_EQ(VirualCamRelease(kHandle), 0);
  EXPECT_EQ(cydev[kIndex].vcamOn, 0);
  // A second release has nothing to let go of and reports -1.
  EXPECT_EQ(VirualCamRelease(kHandle), -1);
}

// The null pointer is refused before the component is asked, whereas VirtualCamGet_IsPlaying
// accepts one and returns 0.
TEST_F(VirtualWebcam, VideoQueriesRefuseANullOutPointer) {
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  FakeVirtualCamClass::clear_calls();
  EXPECT_EQ(VirtualCamGet_CurrentVideoDuration(kHandle, nullptr), -1);
  EXPECT_EQ(VirtualCamGet_CurrentVideoPosition(kHandle, nullptr), -1);
  EXPECT_TRUE(FakeVirtualCamClass::calls().empty());
}

// A component the application made itself goes with the record.
TEST_F(VirtualWebcam, RecordReleaseReleasesTheComponent) {
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  zv::test::LogCapture log;
  // Takes the slot's index, not the handle, and has to release the component without a call to
  // VirualCamRelease.
  ReleaseZORVEXResourceOne(kIndex);
  EXPECT_EQ(FakeVirtualCamClass::living(), 0);
  EXPECT_EQ(cydev[kIndex].vcamOn, 0);
  EXPECT_TRUE(log.contains("VirualCam release success!"));
}

TEST_F(VirtualWebcam, ReleaseWhileAnotherThreadPlays) {
  FakeVirtualCamClass fake;
  ASSERT_EQ(VirutalCamInit(kHandle), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> played{0};
  std::thread reader([&] {
    uint8_t rgb[12] = {};
    while (!stop.load()) {
      // Only successful plays are counted. Once the component is gone the calls fail, but the loop
      // goes on until it is told to stop.
      if (VirualCamPlayBuffer(kHandle, rgb, 2, 2) == 0) played.fetch_add(1);
    }
  });
  while (played.load() < 50) std::this_thread::yield();
  // By now at least 50 plays have succeeded and the reader is still looping. The stop flag is set
  // only after the release, so plays can fall before, during and after it.
  EXPECT_EQ(VirualCamRelease(kHandle), 0);
  stop.store(true);
  reader.join();
  // No play that came late kept the component alive or brought it back.
  EXPECT_EQ(FakeVirtualCamClass::living(), 0);
}

}  // namespace
