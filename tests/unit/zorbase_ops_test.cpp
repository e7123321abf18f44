// The working base operations that need no camera on the bus: the programming sequence, bins,
// buffers, progress and read modes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_camera.h"

namespace {

using zv::test::TestCamera;
using zv::test::TestCameraProfile;

// Base camera operations run here with handle 0, behind which there is no device, so they are
// judged by their results, the members they change and the calls they make. TestCamera records
// each setter call as text and can be told what a setter returns, which lets the sequence tests
// check both the order and the stopping point. Plain ZORBASE objects serve where no recorded
// setter is needed. Each test builds its own cameras and presets members such as image size,
// packet counts or flags directly, so no camera state passes from one test to another.
constexpr uint64_t kNoDevice = 0;

// Each entry is a method name and its arguments, as TestCamera records them. Traffic 30, offset
// 130, 16 bits and the zeros are the start values of a fresh object; 1280 by 960 is the image size
// of the test camera.
const std::vector<std::string> kFullSequence = {
    "SetChipSpeed 0", "SetChipResolution 0 0 1280 960", "SetChipUSBTraffic 30", "SetChipGain 0",
    "SetChipOffset 130", "SetChipBitsMode 16", "SetChipExposeTime 0",
};

// "SetChipGain 0" gives "SetChipGain", the key that set_result takes. Text without a space would
// come back whole, as find then returns npos.
std::string op_of(const std::string& call) { return call.substr(0, call.find(' ')); }

TEST(ZorbaseInitChipRegs, CallsTheSettersInOrderAndIgnoresTheClosingRequests) {
  auto cam = std::make_unique<TestCamera>(zv::test::full_profile());
  // No device behind the handle: the four white-balance requests fail, which does not count.
  EXPECT_EQ(cam->InitChipRegs(kNoDevice), 0);
  // Comparing whole lists catches an extra, missing or swapped call. The white-balance requests
  // leave no entry here.
  EXPECT_EQ(cam->calls(), kFullSequence);
}

TEST(ZorbaseInitChipRegs, StopsAtTheFirstFailingSetter) {
  // One round for each place in the sequence, with a new camera so that the recorded calls start
  // empty.
  for (size_t failing = 0; failing < kFullSequence.size(); ++failing) {
    auto cam = std::make_unique<TestCamera>(zv::test::full_profile());
    // 7 differs from the usual 0 and -1, so getting it back proves that the setter's own result is
    // passed on.
    cam->set_result(op_of(kFullSequence[failing]), 7);
    EXPECT_EQ(cam->InitChipRegs(kNoDevice), 7) << kFullSequence[failing];
    // The failing call is recorded too, hence the + 1. If SetChipUSBTraffic at index 2 fails,
    // three calls are expected and the gain setter is not reached.
    const std::vector<std::string> expected(kFullSequence.begin(), kFullSequence.begin() + failing + 1);
    EXPECT_EQ(cam->calls(), expected);
  }
}

TEST(ZorbaseInitChipRegs, SkipsWhatTheCameraLacksAndTakesEightBitsInStreamMode) {
  TestCameraProfile p;
  // The camera offers a bit depth of 8 to 16 in steps of 8 and nothing else.
  p.controls = {{CONTROL_BITSMODE, 8, 16, 8}};
  auto cam = std::make_unique<TestCamera>(p);
  cam->streammode = 1;
  EXPECT_EQ(cam->InitChipRegs(kNoDevice), 0);
  // The resolution is set without any control being offered for it, while speed, traffic, gain,
  // offset and exposure are skipped. Stream mode replaces the start value of 16 bits with 8.
  EXPECT_EQ(cam->calls(), (std::vector<std::string>{"SetChipResolution 0 0 1280 960", "SetChipBitsMode 8"}));
  EXPECT_EQ(cam->cambits, 8u);
}

TEST(ZorbaseReSetParams2cam, ResendsInItsOrderAndNeedsTheExposureControl) {
  auto cam = std::make_unique<TestCamera>(zv::test::full_profile());
  EXPECT_EQ(cam->ReSetParams2cam(kNoDevice), 0);
  // Unlike InitChipRegs, this sends traffic before speed and leaves out resolution and bit depth.
  EXPECT_EQ(cam->calls(), (std::vector<std::string>{"SetChipUSBTraffic 30", "SetChipSpeed 0", "SetChipGain 0",
                                                    "SetChipOffset 130", "SetChipExposeTime 0"}));
  cam->set_result("SetChipExposeTime", 3);
  EXPECT_EQ(cam->ReSetParams2cam(kNoDevice), 3);

  TestCameraProfile no_exposure;
  no_exposure.controls = {{CONTROL_GAIN, 0, 100, 1}};
  auto bare = std::make_unique<TestCamera>(no_exposure);
  // The missing exposure control is reported only at the end: the gain has already been sent when
  // -1 comes back.
  EXPECT_EQ(bare->ReSetParams2cam(kNoDevice), -1);
  EXPECT_EQ(bare->calls(), (std::vector<std::string>{"SetChipGain 0"}));
}

TEST(ZorbaseSetChipBinMode, FollowsTheCapabilities) {
  struct Case {
    std::vector<CONTROL_ID> bins;
    uint32_t xbin, ybin;
    int32_t result;
    uint32_t bin_after;  // both bins; they start at 5
  };
  // A supported pair is stored. A 2x2 request without its capability is refused even if 1x1 is
  // offered, whereas other pairs fall back to 1x1 when they can. So 2x1 ends as bin 1 with result
  // 0, but 3x3 on a camera with only 2x2 gives -1 and leaves the bins alone.
  const std::vector<Case> cases = {
      {{CAM_BIN1X1MODE, CAM_BIN2X2MODE}, 1, 1, 0, 1},
      {{CAM_BIN1X1MODE, CAM_BIN2X2MODE}, 2, 2, 0, 2},
      {{CAM_BIN1X1MODE}, 2, 2, -1, 5},
      {{CAM_BIN1X1MODE}, 3, 3, 0, 1},  // falls back to 1x1
      {{CAM_BIN1X1MODE}, 2, 1, 0, 1},
      {{}, 1, 1, -1, 5},
      {{CAM_BIN2X2MODE}, 3, 3, -1, 5},
      {{CAM_BIN2X2MODE}, 0, 22, -1, 5},  // not a 2x2 request, whatever 0 * 10 + 22 says
  };
  for (const Case& c : cases) {
    TestCameraProfile p;
    // Only the presence of the capability matters here, so its limits stay 0.
    for (CONTROL_ID id : c.bins) p.controls.push_back({id, 0, 0, 0});
    auto cam = std::make_unique<TestCamera>(p);
    // No row asks for 5, so an untouched bin can be told from one that was set.
    cam->camxbin = cam->camybin = 5;
    EXPECT_EQ(cam->SetChipBinMode(kNoDevice, c.xbin, c.ybin), c.result) << c.xbin << "x" << c.ybin;
    EXPECT_EQ(cam->camxbin, c.bin_after);
    EXPECT_EQ(cam->camybin, c.bin_after);
  }
}

TEST(ZorbaseSetChipBinMode, UnsupportedPairWithoutOneByOneIsLogged) {
  auto cam = std::make_unique<ZORBASE>();
  // The capture has to exist before the call whose lines it collects.
  zv::test::LogCapture log;
  cam->SetChipBinMode(kNoDevice, 3, 3);
  // The closing 33 is the two bins side by side. A bare ZORBASE offers no bin mode at all, so
  // there is nothing to fall back to.
  EXPECT_TRUE(log.contains("the settings not support,using the defaut binmode 33"));
}

TEST(ZorbaseImageBuffers, MemoryLengthCountsMarginsAndColour) {
  auto cam = std::make_unique<ZORBASE>();
  cam->ccdimagew = 1000;
  cam->ccdimageh = 800;
  // Each side gets 100 extra pixels and a fresh object has IsColor set: 1100 * 900 pixels at 3
  // bytes make 2,970,000.
  EXPECT_EQ(cam->GetChipMemoryLength(), 1100u * 900u * 3u);
  cam->IsColor = 0;
  EXPECT_EQ(cam->GetChipMemoryLength(), 1100u * 900u * 2u);
  // A Bayer camera may deliver three 16-bit samples a pixel, with or without the colour buffer.
  cam->bayerpattern = 2;
  EXPECT_EQ(cam->GetChipMemoryLength(), 1100u * 900u * 6u);
  cam->IsColor = 1;
  EXPECT_EQ(cam->GetChipMemoryLength(), 1100u * 900u * 6u);
}

TEST(ZorbaseImageBuffers, AllocationGrowsWithTheImageAndKeepsBuffersOtherwise) {
  auto cam = std::make_unique<ZORBASE>();
  cam->ccdimagew = 100;
  cam->ccdimageh = 100;
  ASSERT_EQ(cam->AllocImageBuffers(0), 0);
  ASSERT_NE(cam->rawbuffer, nullptr);
  ASSERT_NE(cam->roibuffer, nullptr);
  // (100 + 100) * (100 + 100) pixels at 3 bytes make 120,000.
  EXPECT_EQ(cam->imagebufferbytes, 200u * 200u * 3u);
  const uint8_t* raw = cam->rawbuffer;

  cam->ccdimagew = 50;  // smaller: the buffers stay
  EXPECT_EQ(cam->AllocImageBuffers(0), 0);
  // An unchanged pointer shows that the smaller image caused no new allocation, so earlier holders
  // of the pointer stay valid.
  EXPECT_EQ(cam->rawbuffer, raw);

  cam->ccdimagew = 400;  // larger: the whole new frame must fit
  EXPECT_EQ(cam->AllocImageBuffers(0), 0);
  EXPECT_EQ(cam->imagebufferbytes, 500u * 200u * 3u);
  // Writing the last byte of each buffer lets a memory checker catch one that is shorter than
  // imagebufferbytes says.
  cam->rawbuffer[cam->imagebufferbytes - 1] = 1;
  cam->roibuffer[cam->imagebufferbytes - 1] = 1;
}

// Takes the second number of statm, the resident pages, times the page size. It relies on the
// Linux proc file system and returns 0 if the file cannot be opened or parsed.
uint64_t ResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0, resident = 0;
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%llu %llu", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A camera with a 940 MB frame buffer opens without writing 940 MB: the buffers are zeroed by
// the system as their pages are first touched. (ThreadSanitizer's allocator clears every byte
// itself, so the figure means nothing there.)
TEST(ZorbaseImageBuffers, LargeBuffersAreNotTouchedWhenAllocated) {
#if defined(__SANITIZE_THREAD__)
  // GTEST_SKIP leaves the test at once, so nothing is allocated in that build.
  GTEST_SKIP() << "the sanitizer's own calloc writes the memory";
#endif
  auto cam = std::make_unique<ZORBASE>();
  cam->ccdimagew = 17600;
  cam->ccdimageh = 17700;
  // 17700 * 17800 pixels at 3 bytes are 945,180,000 bytes for one buffer, which still fits a
  // 32-bit length.
  ASSERT_GT(cam->GetChipMemoryLength(), 940'000'000u);
  const uint64_t before = ResidentBytes();
  ASSERT_EQ(cam->AllocImageBuffers(0), 0);
  // The subtraction is unsigned, hence the cap on the first reading: a process that had shrunk
  // would otherwise seem to have grown enormously.
  const uint64_t grown = ResidentBytes() - std::min(before, ResidentBytes());
  EXPECT_LT(grown, 64ull << 20) << "bytes made resident by the allocation";
  const uint32_t last = cam->imagebufferbytes - 1;
  // Read only after the figure is taken, because touching pages can change it. The OR is 0 only if
  // each byte in it is 0.
  EXPECT_EQ(cam->rawbuffer[0] | cam->rawbuffer[last / 2] | cam->rawbuffer[last], 0);
  EXPECT_EQ(cam->roibuffer[0] | cam->roibuffer[last], 0);
}

TEST(ZorbaseImageOps, MembersReachThePixelOperations) {
  const uint8_t frame[4 * 4] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  uint8_t roi[2 * 2] = {};
  // A pixel's value is 4 * y + x, so the region starting at x 1, y 2 begins with 4 * 2 + 1 = 9.
  EXPECT_EQ(ZORBASE::ZORVEXImageROI({.data = frame, .bytes = sizeof frame, .width = 4, .height = 4, .bits = 8},
                                    {.x = 1, .y = 2, .width = 2, .height = 2}, roi),
            0);
  EXPECT_EQ(std::vector<uint8_t>(roi, roi + 4), (std::vector<uint8_t>{9, 10, 13, 14}));
  // Columns 3 and 4 are wanted but the last column is 3, so the region is refused. The output
  // keeps its old content, which the flip below relies on.
  EXPECT_EQ(ZORBASE::ZORVEXImageROI({.data = frame, .bytes = sizeof frame, .width = 4, .height = 4, .bits = 8},
                                    {.x = 3, .y = 2, .width = 2, .height = 2}, roi),
            -1);
  // Mode 0 swaps the rows within the same buffer; the order inside a row stays.
  EXPECT_EQ(ZORBASE::ZORVEXFlip({.data = roi, .bytes = sizeof roi, .width = 2, .height = 2, .bits = 8}, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(roi, roi + 4), (std::vector<uint8_t>{13, 14, 9, 10}));
}

TEST(ZorbaseReadingProgress, IsZeroUntilThePacketCountIsKnown) {
  auto cam = std::make_unique<ZORBASE>();
  cam->readp = 5;
  // With totalp still 0 the five packets read have nothing to be divided by, so the answer is 0.
  EXPECT_EQ(cam->GetReadingProgress(kNoDevice), 0.0);
  cam->totalp = 20;
  EXPECT_EQ(cam->GetReadingProgress(kNoDevice), 25.0);
  cam->readp = 19;
  EXPECT_EQ(cam->GetReadingProgress(kNoDevice), 95.0);  // whole percent
  EXPECT_EQ(cam->readingprogress, 95.0);
}

TEST(ZorbaseReadModes, OneStandardMode) {
  auto cam = std::make_unique<ZORBASE>();
  cam->ccdimagew = 640;
  cam->ccdimageh = 480;
  // The odd start value of mode ensures that the 0 read at the end was written by the query.
  uint32_t n = 0, w = 0, h = 0, mode = 9;
  char name[32];
  EXPECT_EQ(cam->GetZORVEXNumberOfReadModes(kNoDevice, &n), 0);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(cam->GetZORVEXReadModeResolution(kNoDevice, 0, &w, &h), 0);
  EXPECT_EQ(w * 1000 + h, 640480u);
  EXPECT_EQ(cam->GetZORVEXReadModeResolution(kNoDevice, 1, &w, &h), -1);
  EXPECT_EQ(cam->GetZORVEXReadModeName(kNoDevice, 0, name), 0);
  EXPECT_STREQ(name, "STANDARD MODE");
  EXPECT_EQ(cam->GetZORVEXReadModeName(kNoDevice, 1, name), -1);
  // The name buffer is written on failure too, so a caller must supply a real one even for a mode
  // that may not exist.
  EXPECT_STREQ(name, "NON-EXIST");
  EXPECT_EQ(cam->SetZORVEXReadMode(kNoDevice, 0), 0);
  EXPECT_EQ(cam->SetZORVEXReadMode(kNoDevice, 2), -1);
  EXPECT_EQ(cam->GetZORVEXReadMode(kNoDevice, &mode), 0);
  // The refused mode 2 left the current mode as it was.
  EXPECT_EQ(mode, 0u);
}

TEST(ZorbaseModes, StreamModeAndOnOffFlagTakeOnlyTheirOneValue) {
  auto cam = std::make_unique<ZORBASE>();
  // 1 comes first so that 2 finds the member set and has to clear it, not just leave it alone.
  for (uint8_t mode : {1, 2, 0}) {
    cam->SetStreamMode(kNoDevice, mode);
    EXPECT_EQ(cam->streammode, mode == 1 ? 1 : 0);
  }
  for (double v : {1.0, 0.5, 2.0}) {
    cam->SetOnOffFlag(kNoDevice, v);
    EXPECT_EQ(cam->onoffflag, v == 1.0 ? 1u : 0u);
  }
}

TEST(ZorbaseExposure, SingleExposureOnARunningReaderReadsDirectly) {
  auto cam = std::make_unique<ZORBASE>();
  zv::test::LogCapture log;
  // A fresh object has flagquit 0, which counts as a running reader, so no start is needed.
  EXPECT_EQ(cam->BeginSingleExposure(kNoDevice), static_cast<int32_t>(ZORVEX_READ_DIRECTLY));
  EXPECT_TRUE(log.contains("ZORVEX_READ_DIRECTLY"));
  EXPECT_FALSE(log.contains("req:"));  // no vendor request
}

TEST(ZorbaseExposure, StopAndCancelLeaveTheReaderIdle) {
  auto cam = std::make_unique<ZORBASE>();
  for (auto stop : {&ZORBASE::StopLiveExposure, &ZORBASE::CancelExposing, &ZORBASE::CancelExposingAndReadout}) {
    // Both flags are put back each round; otherwise the later operations would pass on what the
    // first one left behind.
    cam->flagquit = 0;
    cam->islive = 1;
    EXPECT_EQ(((*cam).*stop)(kNoDevice), 0);
    EXPECT_EQ(cam->flagquit, 1);
    EXPECT_EQ(cam->islive, 0);
  }
}

}  // namespace
