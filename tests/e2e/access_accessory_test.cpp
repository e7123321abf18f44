// Accessory, display and serial exports through the C API onto an open camera in a record, and
// the refusal rules of every per-camera export of this group.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/access_rig.h"
#include "support/log_capture.h"
#include "zorvex.h"

namespace {

using zv::test::AccessRig;
using zv::test::RecordState;

// Arrays rather than string literals, because a literal does not convert to a plain char pointer.
// With static storage they can also be named in the captureless lambdas below.
char order_text[] = "1";
char serial_text[] = "hello";
char line_a[] = "a", line_b[] = "b", line_c[] = "c", line_d[] = "d";

// One row of the forwarding table. call makes the export with fixed arguments on the handle it is
// given, and its result is widened to 32 bits. expected is compared as a whole string, so a
// swapped or altered argument shows up as a mismatch.
struct Forward {
  const char* name;
  std::function<uint32_t(uint64_t)> call;
  std::string expected;  // the operation call the camera records
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as raw bytes of the struct.
void PrintTo(const Forward& f, std::ostream* os) { *os << f.name; }

// Built on the first call and then shared. refusals() copies these rows as well, so a row added
// here is also run against unknown, null, closed and removed handles and has to follow the
// Kind::Status results.
const std::vector<Forward>& forwards() {
  // The expected text follows the recorder's formatting: the double -10.5 appears with six
  // decimals as -10.500000, and in "SendOrder2CFW 1 1" the first 1 is order_text and the second
  // its length.
  static const std::vector<Forward> list = {
      {"ControlZORVEXTemp", [](uint64_t h) { return ControlZORVEXTemp(h, -10.5); }, "AutoTempControl -10.500000"},
      {"ControlZORVEXGuide", [](uint64_t h) { return ControlZORVEXGuide(h, 2, 300); }, "Send2GuiderPort 2 300"},
      {"GetZORVEXCFWStatus",
       [](uint64_t h) {
         // The export needs somewhere to write. The value is dropped here and checked in
         // StatusHumidityAndFilterWheelReachTheCaller.
         char s = 0;
         return GetZORVEXCFWStatus(h, &s);
       },
       "GetCFWStatus"},
      {"IsZORVEXCFWPlugged", [](uint64_t h) { return IsZORVEXCFWPlugged(h); }, "IsCFWPlugged"},
      {"SendOrder2ZORVEXCFW", [](uint64_t h) { return SendOrder2ZORVEXCFW(h, order_text, 1); }, "SendOrder2CFW 1 1"},
      {"SetZORVEXFocusSetting", [](uint64_t h) { return SetZORVEXFocusSetting(h, 10, 20); }, "SetFocusSetting 10 20"},
      {"GetZORVEXShutterStatus", [](uint64_t h) { return GetZORVEXShutterStatus(h); }, "GetShutterStatus"},
      {"ControlZORVEXShutter", [](uint64_t h) { return ControlZORVEXShutter(h, 1); }, "ControlShutter 1"},
      {"GetZORVEXCameraStatus",
       [](uint64_t h) {
         uint8_t s = 0;
         return GetZORVEXCameraStatus(h, &s);
       },
       "GetCameraStatus"},
      {"SetZORVEXInterCamSerialParam", [](uint64_t h) { return SetZORVEXInterCamSerialParam(h, 3); },
       "SetInterCamSerialParam 3"},
      {"ZORVEXInterCamSerialTX", [](uint64_t h) { return ZORVEXInterCamSerialTX(h, serial_text, 5); },
       "InterCamSerialTX hello"},
      {"ZORVEXInterCamSerialRX",
       [](uint64_t h) {
         char buf[8] = {};
         return ZORVEXInterCamSerialRX(h, buf);
       },
       "InterCamSerialRX"},
      {"ZORVEXInterCamOledOnOff", [](uint64_t h) { return ZORVEXInterCamOledOnOff(h, 1); }, "InterCamOledOnOff 1"},
      {"SetZORVEXInterCamOledBrightness", [](uint64_t h) { return SetZORVEXInterCamOledBrightness(h, 80); },
       "SetInterCamOledBrightness 80"},
      {"SendFourLine2ZORVEXInterCamOled",
       [](uint64_t h) { return SendFourLine2ZORVEXInterCamOled(h, line_a, line_b, line_c, line_d); },
       "SendFourLine2InterCamOled a|b|c|d"},
      {"SendTwoLine2ZORVEXInterCamOled", [](uint64_t h) { return SendTwoLine2ZORVEXInterCamOled(h, line_a, line_b); },
       "SendTwoLine2InterCamOled a|b"},
      {"SendOneLine2ZORVEXInterCamOled", [](uint64_t h) { return SendOneLine2ZORVEXInterCamOled(h, line_a); },
       "SendOneLine2InterCamOled a"},
      {"ZORVEXI2C_Write",
       [](uint64_t h) {
         // The record holds a literal d where the data argument stands, so this row checks the
         // four numbers around the buffer and not the bytes in it.
         uint8_t d[4] = {};
         return ZORVEXI2C_Write(h, 1, 2, 3, d, 4);
       },
       "I2C_Write 1 2 3 d 4"},
  };
  return list;
}

class AccessoryForward : public ::testing::TestWithParam<Forward> {
 protected:
  AccessRig rig;
};

// The value 7 differs from success and from ZORVEX_ERROR, so an export that returned a constant of
// its own would fail. The second call covers the other direction: the camera's -1 has to arrive as
// ZORVEX_ERROR.
TEST_P(AccessoryForward, ReachesTheOperationAndReturnsItsResult) {
  rig.camera().result = 7;
  EXPECT_EQ(GetParam().call(rig.handle_for(RecordState::Open)), 7u);
  // Comparing with a list of one entry also shows that the export calls the camera once and no
  // other recorded operation. It stands before the second call so that the list covers the first
  // one alone.
  EXPECT_EQ(rig.camera().accessory_calls(), std::vector<std::string>{GetParam().expected});
  rig.camera().result = -1;
  EXPECT_EQ(GetParam().call(rig.attached.handle), ZORVEX_ERROR);
}

// The export name becomes the test's suffix. GoogleTest accepts letters, digits and underscores
// there and requires the names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Exports, AccessoryForward, ::testing::ValuesIn(forwards()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccessoryOutputs, StatusHumidityAndFilterWheelReachTheCaller) {
  AccessRig rig;
  rig.camera().humidity = 41.5;
  double hd = 0;
  EXPECT_EQ(GetZORVEXHumidity(rig.attached.handle, &hd), 0u);
  // 41.5 has an exact binary form, so plain equality is enough for the double.
  EXPECT_EQ(hd, 41.5);
  uint8_t status = 0;
  EXPECT_EQ(GetZORVEXCameraStatus(rig.attached.handle, &status), 0u);
  // The test sets neither this 0x5A nor the '3' below; both are the rig camera's standing answers.
  EXPECT_EQ(status, 0x5A);
  char cfw = 0;
  zv::test::LogCapture log;
  EXPECT_EQ(GetZORVEXCFWStatus(rig.attached.handle, &cfw), 0u);
  EXPECT_EQ(cfw, '3');
  EXPECT_TRUE(log.contains("GetZORVEXCFWStatus|3"));
}

// The log line has to show "-" for a refused call. The planted 'Q' would appear in the log if the
// export read the caller's buffer although nothing had been written to it.
TEST(AccessoryOutputs, RefusedFilterWheelStatusIsNotReadForTheLog) {
  AccessRig rig;
  zv::test::LogCapture log;
  char status[4] = {'Q', 0};
  EXPECT_EQ(GetZORVEXCFWStatus(rig.handle_for(RecordState::Closed), status), ZORVEX_ERROR);
  EXPECT_FALSE(log.contains("GetZORVEXCFWStatus|Q"));
  EXPECT_TRUE(log.contains("GetZORVEXCFWStatus|-"));
}

// The -5 is a marker that the camera was not asked to supply; it must survive the refusal.
TEST(AccessoryOutputs, RemovedCameraLeavesHumidityUnchanged) {
  AccessRig rig;
  double hd = -5;
  EXPECT_EQ(GetZORVEXHumidity(rig.handle_for(RecordState::Removed), &hd), ZORVEX_ERROR);
  EXPECT_EQ(hd, -5);
  EXPECT_TRUE(rig.camera().accessory_calls().empty());
}

// The handle belongs to an open camera, so each refusal here comes from the null pointer and not
// from the record's state. The single check at the end covers all six calls.
TEST(AccessoryOutputs, NullOutputsAndTextsAreRefusedBeforeTheCamera) {
  AccessRig rig;
  const uint64_t h = rig.attached.handle;
  EXPECT_EQ(GetZORVEXHumidity(h, nullptr), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXCameraStatus(h, nullptr), ZORVEX_ERROR);
  EXPECT_EQ(GetZORVEXCFWStatus(h, nullptr), ZORVEX_ERROR);
  EXPECT_EQ(SendOrder2ZORVEXCFW(h, nullptr, 1), ZORVEX_ERROR);
  EXPECT_EQ(ZORVEXInterCamSerialTX(h, nullptr, 5), ZORVEX_ERROR);
  EXPECT_EQ(ZORVEXInterCamSerialRX(h, nullptr), ZORVEX_ERROR);
  EXPECT_TRUE(rig.camera().accessory_calls().empty());
}

// The line of 200 characters arrives as its first 64. The null second line is not refused, unlike
// the null texts in the test above: it arrives as empty text, which leaves nothing after the "|".
TEST(AccessoryOutputs, OledLinesReachTheCameraBoundedAndTerminated) {
  AccessRig rig;
  std::string long_line(200, 'x');
  EXPECT_EQ(SendTwoLine2ZORVEXInterCamOled(rig.attached.handle, long_line.data(), nullptr), 0u);
  EXPECT_EQ(rig.camera().accessory_calls(),
            std::vector<std::string>{"SendTwoLine2InterCamOled " + std::string(64, 'x') + "|"});
}

// ---- refusal rules: one row per export, one column per record state ----

enum class Kind { Status, Half };

// One export in the refusal matrix. For an unknown or null handle a Status export returns
// ZORVEX_SUCCESS, and for a closed or removed camera ZORVEX_ERROR. A Half export returns 0 in all
// four states.
struct Refusal {
  const char* name;
  Kind kind;
  std::function<uint32_t(uint64_t)> call;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// The forwarded exports come first, followed by those that have no row in forwards(). A name must
// not appear in both, because the names become test names.
std::vector<Refusal> refusals() {
  std::vector<Refusal> list;
  for (const Forward& f : forwards()) list.push_back({f.name, Kind::Status, f.call});
  auto half = [&](const char* name, std::function<uint32_t(uint64_t)> call) {
    list.push_back({name, Kind::Half, std::move(call)});
  };
  auto status = [&](const char* name, std::function<uint32_t(uint64_t)> call) {
    list.push_back({name, Kind::Status, std::move(call)});
  };
  status("GetZORVEXHumidity", [](uint64_t h) {
    double hd = 0;
    return GetZORVEXHumidity(h, &hd);
  });
  status("ZORVEXI2CTwoWrite", [](uint64_t h) { return ZORVEXI2CTwoWrite(h, 0x3012, 0x0100); });
  // This export returns the register's value itself, so its refusal is a plain 0, while the
  // matching write above reports a status.
  half("ZORVEXI2CTwoRead", [](uint64_t h) { return ZORVEXI2CTwoRead(h, 0x3012); });
  half("ZORVEXI2C_Read", [](uint64_t h) {
    uint8_t d[4] = {};
    return ZORVEXI2C_Read(h, 1, 2, 3, d, 4);
  });
  half("ZORVEXVendRequestWrite", [](uint64_t h) {
    uint8_t d[2] = {1, 2};
    return ZORVEXVendRequestWrite(h, 0xB5, 1, 2, 2, d);
  });
  half("ZORVEXVendRequestRead", [](uint64_t h) {
    uint8_t d[2] = {};
    return ZORVEXVendRequestRead(h, 0xB6, 1, 2, 2, d);
  });
  half("SetZORVEXGPSVCOXFreq", [](uint64_t h) { return SetZORVEXGPSVCOXFreq(h, 0x1234); });
  half("SetZORVEXGPSLedCalMode", [](uint64_t h) { return SetZORVEXGPSLedCalMode(h, 1); });
  half("SetZORVEXGPSLedCal", [](uint64_t h) { return SetZORVEXGPSLedCal(h, 5, 6); });
  half("SetZORVEXGPSMasterSlave", [](uint64_t h) { return SetZORVEXGPSMasterSlave(h, 1); });
  half("SetZORVEXGPSSlaveModeParameter", [](uint64_t h) { return SetZORVEXGPSSlaveModeParameter(h, 1, 2, 3, 4, 5); });
  // The lambda supplies the 0, so for this row and the next the result check holds trivially and
  // the checks for camera calls and USB traffic do the work. The flags 0 and 1 do send requests on
  // an open camera, so silence here is due to the handle.
  half("SetZORVEXGPSPOSA", [](uint64_t h) {
    SetZORVEXGPSPOSA(h, 0, 1, 2);
    return 0u;
  });
  half("SetZORVEXGPSPOSB", [](uint64_t h) {
    SetZORVEXGPSPOSB(h, 1, 1, 2);
    return 0u;
  });
  half("GetZORVEXNumberOfReadModes", [](uint64_t h) {
    uint32_t n = 0;
    return GetZORVEXNumberOfReadModes(h, &n);
  });
  half("GetZORVEXReadModeResolution", [](uint64_t h) {
    uint32_t w = 0, ht = 0;
    return GetZORVEXReadModeResolution(h, 0, &w, &ht);
  });
  half("GetZORVEXReadModeName", [](uint64_t h) {
    char name[64] = {};
    return GetZORVEXReadModeName(h, 0, name);
  });
  // On an open base camera mode 1 comes back as 65535, the camera's own refusal. The 0 expected
  // here therefore also shows that the camera was not asked.
  half("SetZORVEXReadMode", [](uint64_t h) { return SetZORVEXReadMode(h, 1); });
  half("GetZORVEXReadMode", [](uint64_t h) {
    uint32_t m = 0;
    return GetZORVEXReadMode(h, &m);
  });
  return list;
}

class RefusalMatrix : public ::testing::TestWithParam<Refusal> {};

// Runs one export against four record states and checks its result, the camera's recorded calls
// and the device's trace.
TEST_P(RefusalMatrix, UnknownHandlesDoNothingAndClosedOrRemovedCamerasAreRefused) {
  const Refusal& r = GetParam();
  struct Column {
    RecordState state;
    uint32_t status_result;
  };
  for (const Column& c : {Column{RecordState::Unknown, ZORVEX_SUCCESS}, Column{RecordState::Null, ZORVEX_SUCCESS},
                          Column{RecordState::Closed, ZORVEX_ERROR}, Column{RecordState::Removed, ZORVEX_ERROR}}) {
    // A fresh rig for each state keeps the record and the counts of one state out of the next.
    AccessRig rig;
    // For example, with a closed record GetZORVEXHumidity is expected to give ZORVEX_ERROR and
    // GetZORVEXReadMode 0.
    const uint32_t expected = r.kind == Kind::Status ? c.status_result : 0u;
    EXPECT_EQ(r.call(rig.handle_for(c.state)), expected) << "state " << static_cast<int>(c.state);
    EXPECT_TRUE(rig.camera().accessory_calls().empty());
    // The call list covers the accessory operations alone. The empty trace adds that no vendor
    // request or other transfer reached the simulated device.
    EXPECT_EQ(rig.attached.device->trace().size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, RefusalMatrix, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
