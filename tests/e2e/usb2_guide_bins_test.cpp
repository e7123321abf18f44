// The USB2 guide port on the scaled library clock, the bin modes the family refuses, and the
// window programmed again after a cancel, all through the exports.
#include <gtest/gtest.h>

#include "e2e/usb2_rig.h"
#include "sim/faults.h"
#include "zorvex.h"

namespace {

using zv::sim::GuideRequest;
using zv::test::Usb2Camera;

class Usb2Guide : public Usb2Camera {
 protected:
  // The guide requests of one pulse.
  std::vector<GuideRequest> Pulse(uint32_t direction, uint16_t duration, uint32_t* result) {
    // The model's request log keeps growing over the test, so the count taken before the call
    // marks where this pulse's entries begin.
    const size_t before = model().guide_requests().size();
    *result = ControlZORVEXGuide(handle_, direction, duration);
    const auto all = model().guide_requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  // Microseconds between the set and the release, as milliseconds: 300000 becomes 300. at() throws
  // if either request is absent, so callers assert a size of 2 first.
  static double HeldMs(const std::vector<GuideRequest>& r) { return (r.at(1).time_us - r.at(0).time_us) / 1000.0; }
};

TEST_F(Usb2Guide, EachDirectionSetsItsLineForTheDurationThenReleasesIt) {
  Open("SISKIN_M", 2);
  struct Line {
    uint32_t direction;
    uint16_t value, index;
  };
  // Directions 0 and 3 share value 1, and 1 and 2 share value 2, so the index bit is what tells
  // the lines apart. The release repeats the value with index 0.
  const Line lines[] = {{0, 1, 0x80}, {1, 2, 0x40}, {2, 2, 0x20}, {3, 1, 0x10}};
  for (const Line& l : lines) {
    SCOPED_TRACE(l.direction);
    uint32_t result = 1;
    const auto r = Pulse(l.direction, 300, &result);
    EXPECT_EQ(result, ZORVEX_SUCCESS);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value, l.value);
    EXPECT_EQ(r[0].index, l.index);
    EXPECT_EQ(r[1].value, l.value);
    EXPECT_EQ(r[1].index, 0) << "released";
    for (const auto& q : r) EXPECT_EQ(q.data, (std::vector<uint8_t>{0, 0})) << "the data stage is zeros";
    EXPECT_GE(HeldMs(r), 300.0);
    // Held for milliseconds, not seconds; the bound leaves a loaded machine's late wake-up alone.
    EXPECT_LT(HeldMs(r), 300.0 + 4000.0);
  }
}

TEST_F(Usb2Guide, ALongPulseHoldsTheLineForTheLow16BitsOfItsDuration) {
  Open("WREN", 20);
  uint32_t result = 1;
  // 70000 ms reaches the camera as 70000 - 65536.
  const auto r = Pulse(1, static_cast<uint16_t>(70000u & 0xFFFF), &result);
  EXPECT_EQ(result, ZORVEX_SUCCESS);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_GE(HeldMs(r), 4464.0);
  // A hold of the full 70000 ms would exceed this bound, while the expected 4464 ms stays far
  // below it.
  EXPECT_LT(HeldMs(r), 65536.0) << "only the low 16 bits of the duration";
}

TEST_F(Usb2Guide, AFailedSetIsReportedAndTheLineIsStillReleased) {
  Open("FINCH_C", 20);
  // The fault hits the first 0xC0 request, which sets the line, and lets the release after it
  // through.
  device_->add_fault(zv::sim::RequestFault{zv::sim::FaultKind::Fail, 0xC0, 0, 1});
  uint32_t result = ZORVEX_SUCCESS;
  const auto r = Pulse(2, 50, &result);
  EXPECT_NE(result, ZORVEX_SUCCESS) << "the OR of both results";
  // A failed request leaves no entry in the model's log, so r[0] is the release here and not the
  // set.
  ASSERT_EQ(r.size(), 1u) << "only the release reached the camera";
  EXPECT_EQ(r[0].value, 2);
  EXPECT_EQ(r[0].index, 0);
}

class Usb2Programming : public Usb2Camera {};

TEST_F(Usb2Programming, BinsThreeByThreeFallBackToOneByOne) {
  Open("SISKIN_M");
  ASSERT_EQ(SetZORVEXBitsMode(handle_, 8), ZORVEX_SUCCESS);
  // The call answers success even though the bins are not applied, so only the window and the
  // frame size below reveal the fallback.
  EXPECT_EQ(SetZORVEXBinMode(handle_, 3, 3), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 0, 0, 120, 90), ZORVEX_SUCCESS);
  // Real 3 x 3 bins would need 360 sensor columns for an output 120 wide.
  EXPECT_EQ(model().window().width, 120u) << "the sensor reads the window unbinned";
  const auto f = Single();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 120u);
  EXPECT_EQ(f.h, 90u);
}

TEST_F(Usb2Programming, AfterACancelTheSameWindowProgramsTheSensorAgain) {
  Open("SISKIN_C");
  ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, 200, 100), ZORVEX_SUCCESS);
  ASSERT_EQ(Single().result, ZORVEX_SUCCESS);
  // Writes to register 0x04 serve as the sign that a window was programmed. Counting them after a
  // whole frame keeps writes made by the exposure itself out of the comparison.
  const size_t programmed = model().register_writes_of(0x04).size();
  ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, 200, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(model().register_writes_of(0x04).size(), programmed) << "the same window is skipped";
  // The cancel makes the library forget that this window is already set. Without that, the
  // identical call below would be skipped like the one above.
  ASSERT_EQ(CancelZORVEXExposing(handle_), ZORVEX_SUCCESS);
  ASSERT_EQ(SetZORVEXResolution(handle_, 8, 8, 200, 100), ZORVEX_SUCCESS);
  EXPECT_EQ(model().register_writes_of(0x04).size(), programmed + 1);
  // The register holds the width less one: 200 - 1 = 199.
  EXPECT_EQ(model().register_value(0x04), 199);
  const auto f = Single();
  ASSERT_EQ(f.result, ZORVEX_SUCCESS);
  EXPECT_EQ(f.w, 200u);
}

}  // namespace
