// The guide ports of the old CCD cameras: one request with the direction code and the duration in
// tens of milliseconds, or (the timed port) the direction in wIndex and the duration in
// milliseconds twice; the camera times the pulse itself.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "camera/guide_port.h"
#include "camera/zorbase.h"
#include "sim/ccd_protocol_model.h"
#include "support/attached_camera.h"

namespace {

// Both guide ports are checked in two steps: first the pure functions that turn a direction and a
// duration into bytes, then the send functions against a simulated camera. The two ports number
// directions differently: direction 0 is 0x20 on the first port but 0x10 on the timed one, and
// direction 1 is the reverse. The encoders are therefore not interchangeable.
constexpr uint8_t kGuideRequest = 0xC9;

TEST(CcdGuideBytes, DirectionCodeAndDurationSaturatingAt255) {
  struct Case {
    uint32_t direction;
    uint32_t duration_ms;
    std::array<uint8_t, 2> bytes;
  };
  // The duration is divided by 10, rounded down and capped: 9 ms becomes 0, 2549 ms becomes 254,
  // and 3000 ms would be 300 but stays at 255 instead of wrapping to 44. An unknown direction such
  // as 4 gets code 0 and keeps its duration.
  for (const Case& c : {Case{0, 500, {0x20, 50}}, Case{1, 9, {0x10, 0}}, Case{2, 1000, {0x40, 100}},
                        Case{3, 2549, {0x80, 254}}, Case{3, 2550, {0x80, 255}}, Case{2, 3000, {0x40, 255}},
                        Case{0, 0xFFFFFFFF, {0x20, 255}}, Case{4, 100, {0, 10}}}) {
    SCOPED_TRACE(testing::Message() << c.direction << " " << c.duration_ms);
    EXPECT_EQ(zv::ccd_guide_bytes(c.direction, c.duration_ms), c.bytes);
  }
}

TEST(CcdGuidePort, PulseIsOneRequestThatReturnsTheTransfersResult) {
  zv::test::AttachedCamera attached{zv::test::full_profile(), std::make_unique<zv::sim::CcdProtocolModel>()};
  attached.device->on_request(kGuideRequest, [](const zv::usb::ControlSetup&, std::span<uint8_t> data) {
    return zv::sim::ControlAnswer::ok(data.size());
  });
  EXPECT_EQ(zv::send_ccd_guide_pulse(*attached.camera, attached.handle, 2, 1000), 0);
  const auto requests = attached.device->trace().controls(kGuideRequest);
  // Exactly one request is expected, so a pulse is neither repeated nor followed by a stop request
  // under the same number.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].setup.value, 0);
  EXPECT_EQ(requests[0].setup.index, 0);
  EXPECT_EQ(requests[0].data, (std::vector<uint8_t>{0x40, 100}));

  attached.device->add_fault(zv::sim::RequestFault{.request = kGuideRequest});
  EXPECT_EQ(zv::send_ccd_guide_pulse(*attached.camera, attached.handle, 0, 10), -1);
}

TEST(TimedGuidePort, DirectionIndexAndTheDurationTwiceLittleEndian) {
  struct Case {
    uint32_t direction;
    uint32_t duration_ms;
    uint16_t index;
    std::array<uint8_t, 8> data;
  };
  // The duration is a 32-bit value with its low byte first, written twice: 300 is 0x012C, hence 2C
  // 01 00 00. It is neither scaled nor capped, and direction 4 again gives code 0.
  for (const Case& c : {Case{0, 1, 0x10, {1, 0, 0, 0, 1, 0, 0, 0}}, Case{1, 300, 0x20, {0x2C, 1, 0, 0, 0x2C, 1, 0, 0}},
                        Case{3, 0x01020304, 0x80, {4, 3, 2, 1, 4, 3, 2, 1}}, Case{4, 65535, 0, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}}}) {
    SCOPED_TRACE(testing::Message() << c.direction << " " << c.duration_ms);
    const zv::TimedGuideRequest r = zv::timed_guide_request(c.direction, c.duration_ms);
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.data, c.data);
  }
}

TEST(TimedGuidePort, AFailedRequestIsReported) {
  zv::test::AttachedCamera attached{zv::test::full_profile(), std::make_unique<zv::sim::CcdProtocolModel>()};
  // The fault matches the request number 0x10, which happens to equal the index of direction 0.
  attached.device->add_fault(zv::sim::RequestFault{.request = 0x10});
  EXPECT_EQ(zv::send_timed_guide_pulse(*attached.camera, attached.handle, 0, 1, zv::TimedGuideClose::kNone), -1);
}

}  // namespace
