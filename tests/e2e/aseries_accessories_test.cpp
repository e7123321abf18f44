// The A-series accessories on the wire, through the exports: the two filter-wheel order kinds and
// the wheel's status, the shutter riding in the next register packet, the trigger, the serial
// port's transmit limit and receive length, the OLED switch and texts, the camera status and the
// humidity of the models whose firmware regulates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/ccd_rig.h"
#include "sim/faults.h"
#include "sim/trace.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::wait_until;
using AseriesBytes = std::vector<uint8_t>;

constexpr uint8_t kAseriesStatusIn = 0x81;
constexpr uint8_t kAseriesSerialIn = 0x86;
constexpr uint8_t kAseriesCharacterOrder = 0xD0;
constexpr uint8_t kAseriesNumberOrder = 0xC1;

class AseriesAccessories : public zv::test::CcdCamera {
 protected:
  // The data bytes of every wheel order of one request code, in order.
  std::vector<AseriesBytes> Orders(uint8_t request) const {
    std::vector<AseriesBytes> out;
    for (const auto& e : device_->trace().controls(request)) out.push_back(e.data);
    return out;
  }
  AseriesBytes LastOn(uint8_t endpoint) const {
    const auto entries = device_->trace().on_endpoint(endpoint);
    return entries.empty() ? AseriesBytes{} : entries.back().data;
  }
  void FailNextStatusRead() {
    device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Fail, .endpoint = kAseriesStatusIn});
  }
  uint32_t Order(const char* order, uint32_t length) {
    std::string text = order;
    return SendOrder2ZORVEXCFW(handle_, text.data(), length);
  }
};

struct WheelOrderCase {
  const char* order;
  uint32_t length;
  uint32_t result;
  AseriesBytes sent;  // empty: nothing sent
};

struct WheelKindCase {
  const char* model;
  uint8_t request, other_request;
  double slots;
  std::vector<WheelOrderCase> orders;
};

TEST_F(AseriesAccessories, TheTwoWheelKindsSendTheCharacterOrTheNumber) {
  const WheelKindCase kinds[] = {
      {"TEAKA", kAseriesCharacterOrder, kAseriesNumberOrder, 7,
       {{"3", 1, ZORVEX_SUCCESS, {0x33}}, {"9", 1, ZORVEX_ERROR, {}}, {"3", 2, ZORVEX_SUCCESS, {0x33}}}},
      {"PLUM", kAseriesNumberOrder, kAseriesCharacterOrder, 9,
       {{"3", 1, ZORVEX_SUCCESS, {0x03}}, {"9", 1, ZORVEX_SUCCESS, {0x09}}, {"3", 2, ZORVEX_ERROR, {}}}},
      {"BERYLA", kAseriesCharacterOrder, kAseriesNumberOrder, 8, {{"8", 1, ZORVEX_SUCCESS, {0x38}}}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.model);
    ASSERT_NO_FATAL_FAILURE(Open(kind.model));
    EXPECT_DOUBLE_EQ(GetZORVEXParam(handle_, CONTROL_CFWSLOTSNUM), kind.slots);
    EXPECT_EQ(IsZORVEXCFWPlugged(handle_), ZORVEX_SUCCESS);
    for (const auto& c : kind.orders) {
      SCOPED_TRACE(std::string(c.order) + ", length " + std::to_string(c.length));
      const size_t before = Orders(kind.request).size();
      EXPECT_EQ(Order(c.order, c.length), c.result);
      const auto sent = Orders(kind.request);
      if (c.sent.empty()) {
        EXPECT_EQ(sent.size(), before) << "nothing sent";
      } else {
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), c.sent);
      }
    }
    EXPECT_TRUE(Orders(kind.other_request).empty()) << "the other kind's request never goes out";
    TearDown();
  }
}

TEST_F(AseriesAccessories, TheWheelStatusNamesThePositionOrTheOrderBeforeTheLast) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  char status[8] = {};
  model().set_wheel_position(4);
  EXPECT_EQ(GetZORVEXCFWStatus(handle_, status), ZORVEX_SUCCESS);
  EXPECT_EQ(status[0], '3');
  model().set_wheel_position(0);
  EXPECT_EQ(GetZORVEXCFWStatus(handle_, status), ZORVEX_SUCCESS);
  EXPECT_EQ(status[0], '/') << "between slots";

  ASSERT_EQ(Order("2", 1), ZORVEX_SUCCESS);
  ASSERT_EQ(Order("5", 1), ZORVEX_SUCCESS);
  ASSERT_TRUE(wait_until([&] { return model().wheel_position() == 6; }));
  EXPECT_EQ(GetZORVEXCFWStatus(handle_, status), ZORVEX_SUCCESS);
  EXPECT_EQ(status[0], '5');
  // A caller waiting for its '5' keeps waiting while the camera cannot be asked.
  FailNextStatusRead();
  EXPECT_EQ(GetZORVEXCFWStatus(handle_, status), ZORVEX_ERROR);
  EXPECT_EQ(status[0], '2');
}

TEST_F(AseriesAccessories, TheShutterMovesWithTheNextExposure) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  ASSERT_NO_FATAL_FAILURE(Window(1, 0, 0, 64, 32));
  ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 1000), ZORVEX_SUCCESS);
  struct Step {
    uint8_t asked, stored;
  };
  for (const Step step : {Step{1, 1}, Step{2, 0}, Step{1, 1}, Step{0, 0}}) {
    SCOPED_TRACE("ControlShutter(" + std::to_string(step.asked) + ")");
    const uint32_t before = GetZORVEXShutterStatus(handle_);
    const size_t packets = model().register_packets().size();
    ASSERT_EQ(ControlZORVEXShutter(handle_, step.asked), ZORVEX_SUCCESS);
    EXPECT_EQ(model().register_packets().size(), packets) << "nothing goes out until the exposure";
    EXPECT_EQ(GetZORVEXShutterStatus(handle_), before);
    // The stream reader takes the frame: the exposure answers that the frame is to be read.
    ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_READ_DIRECTLY);
    auto read = ReadInBackground(64 * 32 * 2);
    ASSERT_TRUE(zv::test::ends_in_time(read));
    EXPECT_EQ(read.get().result, ZORVEX_SUCCESS);
    ASSERT_GT(model().register_packets().size(), packets);
    EXPECT_EQ(model().register_packets().back().shutter, step.stored);
    EXPECT_EQ(GetZORVEXShutterStatus(handle_), step.stored) << "status byte 11";
  }
  FailNextStatusRead();
  EXPECT_EQ(GetZORVEXShutterStatus(handle_), ZORVEX_ERROR) << "a failed read is no shutter state";
}

TEST_F(AseriesAccessories, TheTriggerAndTheSerialSpeedAreTwoByteMessages) {
  ASSERT_NO_FATAL_FAILURE(Open("PLUM"));
  EXPECT_EQ(SetZORVEXTrigerFunction(handle_, 7), ZORVEX_SUCCESS);
  EXPECT_EQ(LastOn(1), (AseriesBytes{0xFE, 0x01}));
  EXPECT_EQ(SetZORVEXTrigerFunction(handle_, 0), ZORVEX_SUCCESS);
  EXPECT_EQ(LastOn(1), (AseriesBytes{0xFE, 0x00}));

  EXPECT_EQ(SetZORVEXInterCamSerialParam(handle_, 4), ZORVEX_SUCCESS);
  EXPECT_EQ(LastOn(1), (AseriesBytes{0x31, 0x04}));
  const size_t sent = device_->trace().on_endpoint(1).size();
  EXPECT_EQ(SetZORVEXInterCamSerialParam(handle_, 5), ZORVEX_ERROR);
  EXPECT_EQ(device_->trace().on_endpoint(1).size(), sent);
}

TEST_F(AseriesAccessories, SerialTransmitsUpTo500BytesEachClosedByTheTrailer) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  std::vector<char> data(501);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  EXPECT_EQ(ZORVEXInterCamSerialTX(handle_, data.data(), 500), ZORVEX_SUCCESS);
  const auto out = model().serial_out();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], AseriesBytes(data.begin(), data.begin() + 500));
  EXPECT_EQ(out[1], (AseriesBytes{0xEE, 0x44, 0x88, 0x00, 0x33}));

  EXPECT_EQ(ZORVEXInterCamSerialTX(handle_, data.data(), 501), ZORVEX_ERROR);
  EXPECT_EQ(model().serial_out().size(), 2u) << "nothing of 501 bytes sent";
}

TEST_F(AseriesAccessories, SerialReceiveKeepsTheLengthWithinTheMessage) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  AseriesBytes long_reply(600);
  for (size_t i = 0; i < long_reply.size(); ++i) long_reply[i] = static_cast<uint8_t>(1 + i % 250);
  constexpr char kGuard = 0x5A;
  auto fresh = [&] { return std::vector<char>(1024, kGuard); };
  auto holds = [&](const std::vector<char>& buffer, size_t n) {
    return std::equal(long_reply.begin(), long_reply.begin() + n, reinterpret_cast<const uint8_t*>(buffer.data()));
  };

  // The second pass's length is the answer; a length of 65535 takes what one message holds.
  model().queue_serial_reply(AseriesBytes{1, 2, 3});
  model().queue_serial_reply(long_reply, 0xFFFF);
  std::vector<char> buffer = fresh();
  EXPECT_EQ(ZORVEXInterCamSerialRX(handle_, buffer.data()), 510u);
  EXPECT_TRUE(holds(buffer, 510));
  EXPECT_EQ(buffer[510], '\0');
  EXPECT_TRUE(std::all_of(buffer.begin() + 511, buffer.end(), [&](char c) { return c == kGuard; }));

  // The first pass's data stays when the second brings none.
  model().queue_serial_reply(AseriesBytes(long_reply.begin(), long_reply.begin() + 4));
  buffer = fresh();
  EXPECT_EQ(ZORVEXInterCamSerialRX(handle_, buffer.data()), 0u);
  EXPECT_TRUE(holds(buffer, 4));
  EXPECT_EQ(buffer[4], '\0');

  // A read that fails brought no length, whatever the message held.
  model().queue_serial_reply(long_reply, 0xFFFF);
  model().queue_serial_reply(long_reply, 0xFFFF);
  device_->add_fault(zv::sim::PipeFault{.kind = zv::sim::FaultKind::Fail, .endpoint = kAseriesSerialIn, .count = 2});
  buffer = fresh();
  EXPECT_EQ(ZORVEXInterCamSerialRX(handle_, buffer.data()), 0u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [&](char c) { return c == kGuard; }));
}

TEST_F(AseriesAccessories, TheOledSwitchesAndItsTextsSendNoPicture) {
  ASSERT_NO_FATAL_FAILURE(Open("IOLITEA"));
  EXPECT_EQ(ZORVEXInterCamOledOnOff(handle_, 1), ZORVEX_SUCCESS);
  EXPECT_EQ(model().oled_on(), std::optional<bool>(true));
  EXPECT_EQ(ZORVEXInterCamOledOnOff(handle_, 0), ZORVEX_SUCCESS);
  EXPECT_EQ(model().oled_on(), std::optional<bool>(false));
  const auto switches = device_->trace().controls(0xBB);
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0].setup.value, 120);
  EXPECT_EQ(switches[0].data, (AseriesBytes{0xAF}));
  EXPECT_EQ(switches[1].data, (AseriesBytes{0xAE}));

  const size_t traffic = device_->trace().size();
  char a[] = "M 42", b[] = "-10.5 C", c[] = "Ha alpha", d[] = "frame 7";
  EXPECT_EQ(SendFourLine2ZORVEXInterCamOled(handle_, a, b, c, d), ZORVEX_SUCCESS);
  EXPECT_EQ(SendOneLine2ZORVEXInterCamOled(handle_, a), ZORVEX_SUCCESS);
  EXPECT_EQ(SendTwoLine2ZORVEXInterCamOled(handle_, a, b), ZORVEX_ERROR);
  EXPECT_EQ(SetZORVEXInterCamOledBrightness(handle_, 100), ZORVEX_ERROR);
  EXPECT_EQ(device_->trace().size(), traffic) << "this display takes no pictures over USB";
}

TEST_F(AseriesAccessories, TheStatusBlockReachesTheCallerWhole) {
  ASSERT_NO_FATAL_FAILURE(Open("QUINCE"));
  model().set_wheel_position(3);
  model().set_humidity(0x1234);
  uint8_t status[64];
  std::fill(std::begin(status), std::end(status), 0xEE);
  EXPECT_EQ(GetZORVEXCameraStatus(handle_, status), ZORVEX_SUCCESS);
  EXPECT_EQ(status[9], 3);
  EXPECT_EQ(status[12], 0x12);
  EXPECT_EQ(status[13], 0x34);
  EXPECT_EQ(AseriesBytes(std::begin(status), std::end(status)), LastOn(kAseriesStatusIn));

  FailNextStatusRead();
  EXPECT_EQ(GetZORVEXCameraStatus(handle_, status), ZORVEX_ERROR);
}

TEST_F(AseriesAccessories, HumidityStaysWhereItIsWhenTheFirmwareRegulates) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  model().set_humidity(40000);
  double humidity = -1;
  ASSERT_EQ(GetZORVEXHumidity(handle_, &humidity), ZORVEX_SUCCESS);
  const double first = humidity;
  EXPECT_EQ(first, 0.0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ControlZORVEXTemp(handle_, -10), ZORVEX_SUCCESS);
    GetZORVEXParam(handle_, CONTROL_COOLTEMP);
    ASSERT_EQ(GetZORVEXHumidity(handle_, &humidity), ZORVEX_SUCCESS);
    EXPECT_EQ(humidity, first) << "step " << i + 1;
  }
}

}  // namespace
