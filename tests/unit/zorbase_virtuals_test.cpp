// What a model that overrides nothing answers in each slot of the operation table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "support/log_capture.h"

namespace {

// Operations that a model has not overridden are called on a bare base object, and both the answer
// and the log are checked. One group logs a single "Not implemented" line and returns a fixed
// result; it is driven from a table of callable slots. A second group must return zero silently
// and leave the caller's variables alone, which is checked with marker values. The last tests
// cover a stub that changes a member despite its -1, a stub that returns a member, and the refusal
// of control ids.
constexpr uint64_t kHandle = 0;

struct Slot {
  std::string logged_as;  // the name in the "Not implemented" line; empty: no line
  // Returning double lets slots with integer and floating-point results share one type. A -1
  // returned as an unsigned type would arrive as a large positive number and fail the comparison.
  std::function<double(ZORBASE&)> call;
  double result;
};

// Argument storage of the calls below.
uint8_t bytes[16];
// Sixteen characters, zero-filled after the x, so it serves as a C string for input and as room
// for output.
char text[16] = "x";
// One variable serves as minimum, maximum and step together, since its content is not checked.
double d;

// The logged name is not always that of the called method: BurstModeStart logs writeFPGA1, and
// SetBurstIDLE and ReleaseBurstIDLE log EnableBurstMode. Rows hold the text as logged. Results are
// -1 except for IsSupportHighSpeed, SetChipChannels and GetChipHumidity, which give 0.
std::vector<Slot> stub_slots() {
  return {
      {"InitCmos", [](ZORBASE& c) { return c.InitCmos(kHandle); }, -1},
      {"SetChipOffset", [](ZORBASE& c) { return c.SetChipOffset(kHandle, 1); }, -1},
      {"SetChipExposeTime", [](ZORBASE& c) { return c.SetChipExposeTime(kHandle, 1); }, -1},
      {"SetChipGain", [](ZORBASE& c) { return c.SetChipGain(kHandle, 1); }, -1},
      {"SetChipWBRed", [](ZORBASE& c) { return c.SetChipWBRed(kHandle, 1); }, -1},
      {"SetChipWBGreen", [](ZORBASE& c) { return c.SetChipWBGreen(kHandle, 1); }, -1},
      {"SetChipWBBlue", [](ZORBASE& c) { return c.SetChipWBBlue(kHandle, 1); }, -1},
      {"GetControlMinMaxStepValue", [](ZORBASE& c) { return c.GetControlMinMaxStepValue(CONTROL_GAIN, &d, &d, &d); },
       -1},
      {"CorrectWH", [](ZORBASE& c) { return c.CorrectWH(); }, -1},
      {"SetChipResolution", [](ZORBASE& c) { return c.SetChipResolution(kHandle, 0, 0, 8, 8); }, -1},
      {"SetChipUSBTraffic", [](ZORBASE& c) { return c.SetChipUSBTraffic(kHandle, 1); }, -1},
      {"DeChipRowNoise", [](ZORBASE& c) { return c.DeChipRowNoise(kHandle, 1); }, -1},
      {"IsSupportHighSpeed", [](ZORBASE& c) { return c.IsSupportHighSpeed(); }, 0},
      {"IsChipHasFunction", [](ZORBASE& c) { return c.IsChipHasFunction(CONTROL_GAIN); }, -1},
      {"SetChipCoolPWM", [](ZORBASE& c) { return c.SetChipCoolPWM(kHandle, 100); }, -1},
      {"AutoTempControl", [](ZORBASE& c) { return c.AutoTempControl(kHandle, -10); }, -1},
      {"SetChipSpeed", [](ZORBASE& c) { return c.SetChipSpeed(kHandle, 1); }, -1},
      {"SetChipBitsMode", [](ZORBASE& c) { return c.SetChipBitsMode(kHandle, 8); }, -1},
      {"SetChipChannels", [](ZORBASE& c) { return c.SetChipChannels(kHandle, 3); }, 0},
      {"ConvertDataBIN11", [](ZORBASE& c) { return c.ConvertDataBIN11(bytes, 2, 2, 0); }, -1},
      {"ConvertDataBIN22", [](ZORBASE& c) { return c.ConvertDataBIN22(bytes, 2, 2, 0); }, -1},
      {"ConvertDataBIN33", [](ZORBASE& c) { return c.ConvertDataBIN33(bytes, 2, 2, 0); }, -1},
      {"ConvertDataBIN44", [](ZORBASE& c) { return c.ConvertDataBIN44(bytes, 2, 2, 0); }, -1},
      {"Send2GuiderPort", [](ZORBASE& c) { return c.Send2GuiderPort(kHandle, 0, 100); }, -1},
      {"SetFocusSetting", [](ZORBASE& c) { return c.SetFocusSetting(kHandle, 1, 1); }, -1},
      {"SetInterCamSerialParam", [](ZORBASE& c) { return c.SetInterCamSerialParam(kHandle, 1); }, -1},
      {"InterCamSerialTX", [](ZORBASE& c) { return c.InterCamSerialTX(kHandle, text, 1); }, -1},
      {"InterCamSerialRX", [](ZORBASE& c) { return c.InterCamSerialRX(kHandle, text); }, -1},
      {"Send2OledFast", [](ZORBASE& c) { return c.Send2OledFast(kHandle, bytes); }, -1},
      {"InterCamOledOnOff", [](ZORBASE& c) { return c.InterCamOledOnOff(kHandle, 1); }, -1},
      {"SetInterCamOledBrightness", [](ZORBASE& c) { return c.SetInterCamOledBrightness(kHandle, 1); }, -1},
      {"SendFourLine2InterCamOled",
       [](ZORBASE& c) { return c.SendFourLine2InterCamOled(kHandle, text, text, text, text); }, -1},
      {"SendTwoLine2InterCamOled", [](ZORBASE& c) { return c.SendTwoLine2InterCamOled(kHandle, text, text); }, -1},
      {"SendOneLine2InterCamOled", [](ZORBASE& c) { return c.SendOneLine2InterCamOled(kHandle, text); }, -1},
      {"GetCameraStatus", [](ZORBASE& c) { return c.GetCameraStatus(kHandle, bytes); }, -1},
      {"SendOrder2CFW", [](ZORBASE& c) { return c.SendOrder2CFW(kHandle, text, 1); }, -1},
      {"GetCFWStatus", [](ZORBASE& c) { return c.GetCFWStatus(kHandle, text); }, -1},
      {"IsCFWPlugged", [](ZORBASE& c) { return c.IsCFWPlugged(kHandle); }, -1},
      {"ControlShutter", [](ZORBASE& c) { return c.ControlShutter(kHandle, 1); }, -1},
      {"GetShutterStatus", [](ZORBASE& c) { return c.GetShutterStatus(kHandle); }, -1},
      {"GetHumidity", [](ZORBASE& c) { return c.GetHumidity(kHandle, &d); }, -1},
      {"SetTrigerFunction", [](ZORBASE& c) { return c.SetTrigerFunction(kHandle, 1); }, -1},
      {"I2C_Write", [](ZORBASE& c) { return c.I2C_Write(kHandle, 1, 2, 3, bytes, 1); }, -1},
      {"I2C_Read", [](ZORBASE& c) { return c.I2C_Read(kHandle, 1, 2, 3, bytes, 1); }, -1},
      {"SetFineTone", [](ZORBASE& c) { return c.SetFineTone(kHandle, 1, 2, 3, 4); }, -1},
      {"SetGuideModeOnOff", [](ZORBASE& c) { return c.SetGuideModeOnOff(kHandle, 1); }, -1},
      {"writeFPGA1", [](ZORBASE& c) { return c.BurstModeStart(kHandle, 1); }, -1},
      {"BurstModeEnd", [](ZORBASE& c) { return c.BurstModeEnd(kHandle, 1); }, -1},
      {"EnableBurstCountFun", [](ZORBASE& c) { return c.EnableBurstCountFun(kHandle, 1); }, -1},
      {"EnableBurstMode", [](ZORBASE& c) { return c.EnableBurstMode(kHandle, 1); }, -1},
      {"ResetFrameCounter", [](ZORBASE& c) { return c.ResetFrameCounter(kHandle); }, -1},
      {"EnableBurstMode", [](ZORBASE& c) { return c.SetBurstIDLE(kHandle); }, -1},
      {"EnableBurstMode", [](ZORBASE& c) { return c.ReleaseBurstIDLE(kHandle); }, -1},
      {"GetChipHumidity", [](ZORBASE& c) { return c.GetChipHumidity(kHandle); }, 0},
  };
}

TEST(ZorbaseVirtuals, StubSlotsAnswerTheirBaseResultAndLogTheirName) {
  for (const Slot& slot : stub_slots()) {
    // A new camera for each slot, because a stub may change members, as SetChipCoolPWM does with
    // targetTEMP.
    auto cam = std::make_unique<ZORBASE>();
    // Created inside the loop so that the line count belongs to this slot alone.
    zv::test::LogCapture log;
    EXPECT_EQ(slot.call(*cam), slot.result) << slot.logged_as;
    const std::vector<std::string> lines = log.lines();
    // ASSERT and not EXPECT: without a line, lines[0] below would read past the end of the vector.
    ASSERT_EQ(lines.size(), 1u) << slot.logged_as;
    EXPECT_EQ(lines[0], "ZORVEX|ZORBASE|" + slot.logged_as + "|Not implemented");
  }
}

TEST(ZorbaseVirtuals, ReturnZeroSetAnswersZeroSilentlyAndWritesNoFrame) {
  auto cam = std::make_unique<ZORBASE>();
  // Marker values that differ from the zero results, so a write by any of the calls would show.
  uint8_t frame[4] = {7, 7, 7, 7};
  uint32_t w = 5, h = 5, bpp = 5, ch = 5;
  uint64_t camhandle = 9;
  zv::test::LogCapture log;
  EXPECT_EQ(cam->ConnectCamera(0, &camhandle), 0);
  EXPECT_EQ(cam->GetCFWSlotsNum(kHandle), 0u);
  EXPECT_FALSE(cam->IsFrameEmpty(frame, 2, 2));
  EXPECT_EQ(cam->NoOpHook(), 0);
  EXPECT_EQ(cam->GetApproxDDR(), 0u);
  EXPECT_EQ(cam->GetLiveFrame(kHandle, &w, &h, &bpp, &ch, frame), 0);
  EXPECT_EQ(cam->GetSingleFrame(kHandle, &w, &h, &bpp, &ch, frame), 0);
  cam->UpdateParameters(kHandle);
  // Checked after the last call, so one stray line from any of them fails here.
  EXPECT_TRUE(log.lines().empty());
  // First and last byte still hold 7 each, so no image was written even though the frame calls
  // returned 0.
  EXPECT_EQ(frame[0] + frame[3], 14);
  // Four untouched fives. A caller cannot take the 0 from GetLiveFrame or GetSingleFrame as proof
  // that the sizes were filled in.
  EXPECT_EQ(w + h + bpp + ch, 20u);
  EXPECT_EQ(camhandle, 9u);
}

TEST(ZorbaseVirtuals, ManualPwmEndsAutomaticRegulationAndHumidityIsTheMember) {
  auto cam = std::make_unique<ZORBASE>();
  // A real target, so that the return to -100 below cannot be the start value left in place.
  cam->targetTEMP = -10;
  cam->camhumidity = 42.5;
  // The call reports failure and still has its side effect: an override that should end regulation
  // must reset the target too.
  EXPECT_EQ(cam->SetChipCoolPWM(kHandle, 80), -1);
  EXPECT_EQ(cam->targetTEMP, -100);
  // The 0 in the slot table is just the start value of camhumidity; the stub passes on whatever
  // the member holds.
  EXPECT_EQ(cam->GetChipHumidity(kHandle), 42.5);
}

TEST(ZorbaseVirtuals, BareModelOffersNoControl) {
  auto cam = std::make_unique<ZORBASE>();
  // Ids are swept by number, so no list of control names has to be kept here. A model has to
  // override this query before setters that depend on a control are used, as InitChipRegs skips
  // those it lacks.
  for (int id = 0; id <= 60; ++id) EXPECT_EQ(cam->IsChipHasFunction(static_cast<CONTROL_ID>(id)), -1) << id;
}

}  // namespace
