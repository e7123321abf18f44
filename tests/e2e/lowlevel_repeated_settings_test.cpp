// A depth or window asked again while the low-level cameras stream with it: nothing goes to the
// camera (each command costs the stream its frame in flight), while a real change still does, and
// so does the first request after whatever sets the camera or its stream up afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/lowlevel_rig.h"
#include "sim/lowlevel_camera.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace lowlevel_repeated_settings {

using zv::test::LowLevelCameraTest;

constexpr uint8_t kOpWindowRows = 0xA2;
constexpr uint8_t kOpDepth = 0xA7;
constexpr uint32_t kWidth = 256, kHeight = 128;
// Generous: a whole output moves slowly under the sanitizers on a loaded machine.
constexpr std::chrono::seconds kFrameBound{90};

std::vector<uint8_t> Opcodes(const std::vector<zv::sim::LowLevelCommand>& commands) {
  std::vector<uint8_t> out;
  for (const auto& c : commands) out.push_back(c.opcode);
  return out;
}

bool Has(const std::vector<uint8_t>& opcodes, uint8_t opcode) {
  return std::find(opcodes.begin(), opcodes.end(), opcode) != opcodes.end();
}

class LowLevelRepeatedSettings : public LowLevelCameraTest {
 protected:
  // Streaming in stream mode at `bits` with the test's window, as the application sets it up.
  void StartLive(const std::string& model, uint32_t bits) {
    // OSAGE's camera sends the size it is set up for, whatever the window: the window's.
    zv::sim::LowLevelKnobs knobs;
    if (model == "OSAGE") knobs = {.output_width = kWidth, .output_height = kHeight};
    ASSERT_NO_FATAL_FAILURE(Open(model, 1, 5, knobs));
    ASSERT_EQ(SetZORVEXBitsMode(handle_, bits), ZORVEX_SUCCESS);
    ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, kWidth, kHeight), ZORVEX_SUCCESS);
    ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  }
  // The low-level opcodes SetZORVEXResolution and SetZORVEXBitsMode send, asking what is set.
  std::vector<uint8_t> Repeat(uint32_t bits) {
    const size_t mark = model().commands().size();
    EXPECT_EQ(SetZORVEXResolution(handle_, 0, 0, kWidth, kHeight), ZORVEX_SUCCESS);
    EXPECT_EQ(SetZORVEXBitsMode(handle_, bits), ZORVEX_SUCCESS);
    return Opcodes(commands_since(mark));
  }
  bool LiveFrame() { return FrameSize(GetZORVEXLiveFrame).has_value(); }
  // The next frame of `getter`: its size, or none within the bound.
  using Getter = uint32_t (*)(uint64_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*);
  std::optional<std::pair<uint32_t, uint32_t>> FrameSize(Getter getter) {
    // The camera's memory length holds any frame it delivers (a focus strip too).
    std::vector<uint8_t> frame(GetZORVEXMemLength(handle_));
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    if (!zv::test::wait_until([&] { return getter(handle_, &w, &h, &bpp, &channels, frame.data()) == ZORVEX_SUCCESS; },
                              kFrameBound))
      return std::nullopt;
    return std::pair{w, h};
  }
  std::optional<std::pair<uint32_t, uint32_t>> SingleFrameSize() {
    const uint32_t begun = ExpZORVEXSingleFrame(handle_);
    EXPECT_TRUE(begun == ZORVEX_SUCCESS || begun == ZORVEX_READ_DIRECTLY) << begun;
    return FrameSize(GetZORVEXSingleFrame);
  }
};

class RepeatedWhileLive : public LowLevelRepeatedSettings, public ::testing::WithParamInterface<const char*> {};

TEST_P(RepeatedWhileLive, SendsNothingWhileARealChangeIsSent) {
  ASSERT_NO_FATAL_FAILURE(StartLive(GetParam(), 16));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Repeat(16), std::vector<uint8_t>{}) << "repeat " << i;
  const size_t mark = model().commands().size();
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  EXPECT_TRUE(Has(Opcodes(commands_since(mark)), kOpDepth)) << "the change to 8 bits";
  // Until a frame read sets the stream up for the new depth, the camera is told it again; a window
  // asked at another depth is another request.
  ASSERT_TRUE(LiveFrame());
  EXPECT_FALSE(Has(Repeat(8), kOpDepth)) << "8 bits asked again";
  EXPECT_EQ(Repeat(8), std::vector<uint8_t>{}) << "8 bits and the window asked again";
}

INSTANTIATE_TEST_SUITE_P(Models, RepeatedWhileLive,
                         ::testing::Values("EPIDOTE", "FLUORITE", "GARNET", "CALCITE", "SALLOWPRO", "PINE", "OSAGE",
                                           "KITEMOORM", "LAUREL", "SASSAFRASC", "SASSAFRASM", "IRONWOODC", "NEEMC",
                                           "PAPAYA", "MAGNOLIA", "OSAGEVALE"));

// A focus strip between two requests of the same window replaced the window: the second request
// is a new one, whatever the bins, and the frame and image size are the window's again.
class StripThenWindow : public LowLevelRepeatedSettings, public ::testing::WithParamInterface<const char*> {};

TEST_P(StripThenWindow, TheNextFrameHasTheWindowsSize) {
  const std::string model = GetParam();
  zv::sim::LowLevelKnobs knobs;
  if (model == "OSAGE") knobs = {.output_width = kWidth, .output_height = kHeight};
  ASSERT_NO_FATAL_FAILURE(Open(model, 0, 5, knobs));
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, kWidth, kHeight), ZORVEX_SUCCESS);
  const auto window = std::pair{kWidth, kHeight};
  EXPECT_EQ(SingleFrameSize(), window) << "before the strip";
  ASSERT_EQ(SetZORVEXFocusSetting(handle_, kWidth / 2, kHeight / 2), ZORVEX_SUCCESS);
  ASSERT_TRUE(SingleFrameSize().has_value()) << "the strip";
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, kWidth, kHeight), ZORVEX_SUCCESS);
  EXPECT_EQ(SingleFrameSize(), window) << "the same window after the strip";
  // The image size the camera keeps (an initialisation asks for it again) is the window's too.
  EXPECT_EQ((std::pair{camera().camx, camera().camy}), window);
}

// A camera of each strip: the low-level base's (OSAGE, and the SASSAFRAS pattern) and the USB3 base's (LAUREL).
INSTANTIATE_TEST_SUITE_P(Models, StripThenWindow, ::testing::Values("OSAGE", "LAUREL"));

// What comes between two requests of the same depth and window while live; each sets the camera
// or its stream up afresh, so the second request goes out in full.
struct Interruption {
  const char* name;
  std::function<void(uint64_t handle)> run;
};
void PrintTo(const Interruption& i, std::ostream* out) { *out << i.name; }

class AfterASetUp : public LowLevelRepeatedSettings,
                    public ::testing::WithParamInterface<std::tuple<const char*, Interruption>> {};

TEST_P(AfterASetUp, TheSameRequestGoesOutInFull) {
  const auto& [model, between] = GetParam();
  // 8 bits: the depth stream mode starts in, so that only what was told can tell the requests apart.
  ASSERT_NO_FATAL_FAILURE(StartLive(model, 8));
  ASSERT_TRUE(Repeat(8).empty());
  between.run(handle_);
  const std::vector<uint8_t> sent = Repeat(8);
  EXPECT_TRUE(Has(sent, kOpDepth)) << between.name;
  // The row-window cameras tell the camera their rows while live; the others send no window.
  if (std::string(model) != "EPIDOTE") {
    EXPECT_TRUE(Has(sent, kOpWindowRows)) << between.name;
  }
}

const Interruption kInterruptions[] = {
    {"stop", [](uint64_t h) { StopZORVEXLive(h), BeginZORVEXLive(h); }},
    {"cancel", [](uint64_t h) { CancelZORVEXExposingAndReadout(h), BeginZORVEXLive(h); }},
    {"init", [](uint64_t h) { InitZORVEX(h); }},
    {"stream mode", [](uint64_t h) { SetZORVEXStreamMode(h, 1), InitZORVEX(h), BeginZORVEXLive(h); }},
    {"read mode", [](uint64_t h) { SetZORVEXReadMode(h, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Models, AfterASetUp,
                         ::testing::Combine(::testing::Values("EPIDOTE", "PINE", "LAUREL", "MAGNOLIA"),
                                            ::testing::ValuesIn(kInterruptions)),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace lowlevel_repeated_settings
