// The filter wheel of the CCD cameras on the wire: the three order forms, the status block's
// position byte and the fallback to the order before the last.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/ccd_filter_wheel.h"
#include "camera/zorbase.h"
#include "platform/clock.h"
#include "sim/ccd_protocol_model.h"
#include "support/attached_camera.h"
#include "support/log_capture.h"

namespace {

// The tests run filter wheel orders and status reads against a simulated camera and compare the
// bytes on the wire, the return code and the two order characters kept on the camera object. A
// recorded order moves the old cfworder into cfwlastorder and stores its own first character, so
// the sequence of calls within a test matters. The status read falls back on that history when the
// interrupt pipe fails. Payloads come from the device's trace, which also holds requests that were
// made to fail.
constexpr uint8_t kOrderRequest = 0xC1;
constexpr uint8_t kCharacterRequest = 0xD0;
constexpr uint8_t kStatusIn = 0x81;

class CcdFilterWheel : public ::testing::Test {
 protected:
  CcdFilterWheel() {
    // Library time and real time differ under this scale, so the waits asserted below are measured
    // with the library's own clock in took_ms.
    zv::platform::set_time_scale(100);
    // The wheel reports its position in byte 9 of a 64-byte status block.
    attached.device->on_interrupt_in(kStatusIn, [this](size_t) {
      // The block is built anew for each read, so a test moves the wheel just by storing to
      // position.
      std::vector<uint8_t> block(64, 0);
      block[9] = position;
      return block;
    });
    // Acknowledges the whole payload, so a character order succeeds unless a test adds a fault.
    // The 0xC1 orders below succeed without a handler of their own.
    attached.device->on_request(kCharacterRequest, [](const zv::usb::ControlSetup&, std::span<uint8_t> data) {
      return zv::sim::ControlAnswer::ok(data.size());
    });
  }
  ZORBASE& cam() { return *attached.camera; }
  uint64_t handle() const { return attached.handle; }
  // Payloads in sending order since the trace was last cleared. An order refused before sending
  // leaves no entry, while a failed transfer does, which is how the tests tell the two apart.
  std::vector<std::vector<uint8_t>> sent(uint8_t request) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : attached.device->trace().controls(request)) out.push_back(e.data);
    return out;
  }
  // Library milliseconds `call` took.
  template <typename Call>
  int64_t took_ms(Call call) {
    const int64_t start = zv::platform::now_us();
    call();
    return (zv::platform::now_us() - start) / 1000;
  }

  // Declared before attached so that it is destroyed after it: the interrupt handler given to the
  // device reads this value through the fixture.
  std::atomic<uint8_t> position{0};
  zv::test::AttachedCamera attached{zv::test::full_profile(), std::make_unique<zv::sim::CcdProtocolModel>()};
};

TEST_F(CcdFilterWheel, NumberOrderSendsTheNumberAndRecordsEvenARefusedOrder) {
  // Length 2 is refused before anything is sent, yet the first character '1' is recorded and the
  // initial '0' moves to cfwlastorder. The accepted order that follows therefore has '1' as its
  // predecessor.
  EXPECT_EQ(zv::send_cfw_number_order(cam(), handle(), "10", 2, "ZOROLDBASE"), -1);
  EXPECT_EQ(cam().cfworder, '1');
  EXPECT_EQ(cam().cfwlastorder, '0');
  EXPECT_TRUE(sent(kOrderRequest).empty());

  const int64_t ms = took_ms([&] { EXPECT_EQ(zv::send_cfw_number_order(cam(), handle(), "3", 1, "ZOROLDBASE"), 0); });
  EXPECT_GE(ms, 20);
  // The payload is the number 3, not the character '3' (0x33) that a character order sends.
  EXPECT_EQ(sent(kOrderRequest), (std::vector<std::vector<uint8_t>>{{3}}));
  EXPECT_EQ(cam().cfworder, '3');
  EXPECT_EQ(cam().cfwlastorder, '1');
  EXPECT_GE(cam().cfwordertime, 0);
}

TEST_F(CcdFilterWheel, NumberOrderFailureIsReturnedWithoutThePause) {
  attached.device->add_fault(zv::sim::RequestFault{.request = kOrderRequest});
  EXPECT_NE(zv::send_cfw_number_order(cam(), handle(), "4", 1, "ZOROLDBASE"), 0);
  EXPECT_EQ(cam().cfworder, '4');
}

TEST(CcdFilterWheelNumbers, OrderTextReadsAsADecimalNumberWithinItsLength) {
  struct Case {
    const char* text;
    uint32_t length;
    uint8_t number;
  };
  // The text is cut to its length, read as a signed decimal with a leading blank allowed, and
  // reduced to its low byte: "300" gives 300 - 256 = 44 and "-1" gives 255. Reading stops at the
  // first non-digit, so "2a" is 2, and text without a digit is 0.
  for (const Case& c : {Case{"3", 1, 3}, Case{"9", 1, 9}, Case{" 7", 2, 7}, Case{"+5", 2, 5}, Case{"-1", 2, 255},
                        Case{"x", 1, 0}, Case{"-", 1, 0}, Case{"12", 1, 1}, Case{"300", 3, 44}, Case{"2a", 2, 2}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zv::cfw_order_number(c.text, c.length), c.number);
  }
}

TEST_F(CcdFilterWheel, CharacterOrderSendsTheCharacterAndRefusesOthers) {
  int64_t ms = took_ms([&] {
    EXPECT_EQ(zv::send_cfw_character_order(cam(), handle(), "3", 1, zv::kCfwCharacterOrderAnyLength, "ZORABASE"), 0);
  });
  EXPECT_GE(ms, 100);
  EXPECT_EQ(sent(kCharacterRequest), (std::vector<std::vector<uint8_t>>{{'3'}}));

  ms = took_ms([&] {
    EXPECT_EQ(zv::send_cfw_character_order(cam(), handle(), "9", 1, zv::kCfwCharacterOrderAnyLength, "ZORABASE"), -1);
  });
  EXPECT_GE(ms, 100);
  // The trace still holds the first order, so a count of 1 shows that '9' was not sent, although
  // it is recorded.
  EXPECT_EQ(sent(kCharacterRequest).size(), 1u);
  EXPECT_EQ(cam().cfworder, '9');
  EXPECT_EQ(cam().cfwlastorder, '3');
}

// The two forms differ in the length they take and in their log line; every way out waits
// 100 ms, and only an order whose length was taken is recorded.
TEST_F(CcdFilterWheel, CharacterOrderFormsOnLengthRefusalAndFailedSend) {
  struct Case {
    const char* name;
    const zv::CfwCharacterOrderForm* form;
    const char* order;
    uint32_t length;
    bool send_fails;
    int32_t result;
    bool sent;
    bool recorded;
    const char* log;  // expected in the log, or null for no failure line
  };
  const zv::CfwCharacterOrderForm* any = &zv::kCfwCharacterOrderAnyLength;
  const zv::CfwCharacterOrderForm* one = &zv::kCfwCharacterOrderOneCharacter;
  const Case cases[] = {
      {"any length, two", any, "4", 2, false, 0, true, true, nullptr},
      {"one character, one", one, "4", 1, false, 0, true, true, nullptr},
      {"one character, two", one, "4", 2, false, -1, false, false, nullptr},
      {"one character, zero", one, "4", 0, false, -1, false, false, nullptr},
      {"one character, refused", one, "9", 1, false, -1, false, true, "|SendOrder2CFW|vendTXD"},
      {"one character, failed send", one, "2", 1, true, -1, true, true, "|SendOrder2CFW|vendTXD"},
      {"any length, failed send", any, "2", 1, true, -1, true, true, "|SendOrder2CFW|Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trace and faults live in the shared device, so both are cleared before each case; otherwise
    // an earlier request would be counted or an earlier fault could fail this send.
    attached.device->trace().clear();
    attached.device->clear_faults();
    if (c.send_fails) attached.device->add_fault(zv::sim::RequestFault{.request = kCharacterRequest});
    // No case orders '7' or '6', so an unrecorded order is seen as 7/6 left in place and a
    // recorded one as its own character followed by '7'.
    cam().cfworder = '7';
    cam().cfwlastorder = '6';
    zv::test::LogCapture log;
    const int64_t ms = took_ms(
        [&] { EXPECT_EQ(zv::send_cfw_character_order(cam(), handle(), c.order, c.length, *c.form, "TAG"), c.result); });
    EXPECT_GE(ms, 100);
    EXPECT_EQ(sent(kCharacterRequest).size(), c.sent ? 1u : 0u);
    EXPECT_EQ(cam().cfworder, c.recorded ? c.order[0] : '7');
    EXPECT_EQ(cam().cfwlastorder, c.recorded ? '7' : '6');
    // A refused length leaves no log line, while the refused character '9' logs the same line as a
    // failed transfer of the one-character form.
    if (c.log != nullptr) {
      EXPECT_NE(log.text().find(std::string("ZORVEX|TAG") + c.log), std::string::npos);
    } else {
      EXPECT_EQ(log.text().find("SendOrder2CFW"), std::string::npos);
    }
  }
}

TEST_F(CcdFilterWheel, ZOrderIsRecordedOnlyOnceSent) {
  EXPECT_EQ(zv::send_cfw_z_order(cam(), handle(), "3", 1, "HOLLYS"), 0);
  EXPECT_EQ(sent(kOrderRequest), (std::vector<std::vector<uint8_t>>{{'Z', 3}}));
  EXPECT_EQ(cam().cfworder, '3');

  EXPECT_EQ(zv::send_cfw_z_order(cam(), handle(), "5", 2, "HOLLYS"), -1);
  attached.device->add_fault(zv::sim::RequestFault{.request = kOrderRequest});
  EXPECT_EQ(zv::send_cfw_z_order(cam(), handle(), "6", 1, "HOLLYS"), -1);
  EXPECT_EQ(cam().cfworder, '3');
  EXPECT_EQ(cam().cfwlastorder, '0');
  EXPECT_EQ(sent(kOrderRequest).size(), 2u);  // the failed one reached the camera
}

TEST_F(CcdFilterWheel, StatusIsThePositionLessOneOrTheOrderBeforeTheLastWhenUnread) {
  char status = '?';
  position = 3;
  const int64_t ms = took_ms([&] { EXPECT_EQ(zv::read_cfw_status_block(cam(), handle(), &status, "ZOROLDBASE"), 0); });
  EXPECT_GE(ms, 100);
  // The character is '0' + position - 1, so position 3 reads as '2' and position 0 gives '/', the
  // character just below '0'.
  EXPECT_EQ(status, '2');
  position = 0;
  EXPECT_EQ(zv::read_cfw_status_block(cam(), handle(), &status, "ZOROLDBASE"), 0);
  EXPECT_EQ(status, '/');

  // These leave '5' in cfworder and '2' in cfwlastorder, so the failed read below must report '2',
  // not the newest order.
  zv::send_cfw_number_order(cam(), handle(), "2", 1, "ZOROLDBASE");
  zv::send_cfw_number_order(cam(), handle(), "5", 1, "ZOROLDBASE");
  attached.device->add_fault(zv::sim::PipeFault{.endpoint = kStatusIn});
  EXPECT_EQ(zv::read_cfw_status_block(cam(), handle(), &status, "ZOROLDBASE"), -1);
  EXPECT_EQ(status, '2');
  EXPECT_EQ(zv::read_cfw_status_block(cam(), handle(), nullptr, "ZOROLDBASE"), -1);
}

TEST_F(CcdFilterWheel, OrdersOnOneThreadWhileAnotherPollsTheStatus) {
  // Failing every status read forces each poll onto the fallback, the value the ordering thread is
  // changing at that moment.
  attached.device->add_fault(zv::sim::PipeFault{.endpoint = kStatusIn, .count = zv::sim::kEveryTime});
  std::atomic<bool> done{false};
  std::atomic<int> strange{0};
  std::thread poller([&] {
    while (!done) {
      // '?' lies above '8', so a poll that left the status unwritten would also count as strange.
      char status = '?';
      zv::read_cfw_status_block(cam(), handle(), &status, "ZOROLDBASE");
      if (status < '0' || status > '8') ++strange;
    }
  });
  const char* orders[] = {"1", "2", "3", "4"};
  for (int i = 0; i < 40; ++i) zv::send_cfw_number_order(cam(), handle(), orders[i % 4], 1, "ZOROLDBASE");
  // Must be set before the join, since the poller loops until it sees it.
  done = true;
  poller.join();
  EXPECT_EQ(strange, 0);
}

}  // namespace
