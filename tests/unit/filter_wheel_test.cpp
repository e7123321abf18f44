// The filter-wheel encoder against the simulated USB3 camera's wheel: moves, the three
// questions and their answers, and the refusals and fallbacks.
#include "camera/filter_wheel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camera/zorbase.h"
#include "kitecoolbase_engine_rig.h"
#include "sim/faults.h"
#include "zorvex.h"

namespace {

// Builds a zv::FilterWheel on the fixture's camera and judges it from three sides: the return
// codes, the state of the simulated wheel and the control requests in the device trace. Moves and
// questions both go out as text under kOrder, and the reply to a question is fetched separately
// with kAnswer, so a test can break either half through fail(). The camera fields cfworder and
// cfwlastorder carry the order history from call to call, and status() leans on that history when
// the reply can't be read.
constexpr uint8_t kOrder = 0xC1, kAnswer = 0xC3;
constexpr int32_t kError = -1;

static_assert(zv::cfw_slot_count('7') == 7 && zv::cfw_slot_count('9') == 9 && zv::cfw_slot_count('1') == 1);
// Not a slot count: no slots, never the byte less '0' wrapped around.
static_assert(zv::cfw_slot_count(0) == 0 && zv::cfw_slot_count('0') == 0 && zv::cfw_slot_count(':') == 0 &&
              zv::cfw_slot_count(0xFF) == 0);
static_assert(zv::cfw_connected('2') && !zv::cfw_connected('0'));

class FilterWheelEngine : public zv::test::CooledEngineTest {
 protected:
  // emplace() destroys a wheel made earlier and builds a new one, so a reference from a previous
  // call dangles; each test calls this once and keeps the reference.
  zv::FilterWheel& wheel() { return wheel_.emplace(camera(), "TESTCOOLED"); }
  std::vector<std::string> orders() const {
    std::vector<std::string> out;
    for (const auto& data : sent(kOrder)) out.emplace_back(data.begin(), data.end());
    return out;
  }
  void fail(uint8_t request) {
    device().add_fault(zv::sim::RequestFault{.kind = zv::sim::FaultKind::Fail, .request = request});
  }

 private:
  std::optional<zv::FilterWheel> wheel_;
};

TEST_F(FilterWheelEngine, MovesAndReportsTheSlotTheWheelIsAt) {
  zv::FilterWheel& w = wheel();
  char order = '3';
  EXPECT_EQ(w.send_order(handle(), &order, 1), 0);
  EXPECT_EQ(model().wheel().position(), '3');
  char status = 0;
  EXPECT_EQ(w.status(handle(), &status), 0);
  EXPECT_EQ(status, '3');
  // The question "NOW" shares the request with the move "3", yet it isn't recorded as an order:
  // cfworder is still '3' below.
  EXPECT_EQ(orders(), (std::vector<std::string>{"3", "NOW"}));
  EXPECT_EQ(camera().cfworder, '3');
  EXPECT_EQ(camera().cfwlastorder, '0');
}

TEST_F(FilterWheelEngine, QuestionsReadAnswersOfTheirLength) {
  struct Case {
    const char* name;
    zv::sim::WheelSetup setup;
    int32_t plugged;
    uint32_t slots;
  };
  const Case cases[] = {
      {"seven slots", {.present = true, .slots = 7}, 0, 7},
      {"five slots", {.present = true, .slots = 5}, 0, 5},
      // No wheel: "VRS" answers '0', "MXP" a zero byte, which is no slots.
      {"no wheel", {.present = false}, kError, 0},
  };
  zv::FilterWheel& w = wheel();
  for (const Case& c : cases) {
    model().wheel().set_setup(c.setup);
    // Without this the second case would also find the first case's "VRS" and "MXP" in orders().
    device().trace().clear();
    EXPECT_EQ(w.plugged(handle()), c.plugged) << c.name;
    EXPECT_EQ(w.slots(handle()), c.slots) << c.name;
    EXPECT_EQ(orders(), (std::vector<std::string>{"VRS", "MXP"})) << c.name;
    const auto answers = device().trace().controls(kAnswer);
    // ASSERT, because the two lines below index the answers; a failure here ends the whole test,
    // not just this case.
    ASSERT_EQ(answers.size(), 2u) << c.name;
    EXPECT_EQ(answers[0].setup.length, 8) << c.name;
    EXPECT_EQ(answers[1].setup.length, 1) << c.name;
  }
}

TEST_F(FilterWheelEngine, AnOrderNotGivenIsRefusedAndAWrongLengthOnlyRecorded) {
  zv::FilterWheel& w = wheel();
  EXPECT_EQ(w.send_order(handle(), nullptr, 1), kError);
  // The byte holds a valid slot, so if the zero length were ignored cfworder would become '5'
  // instead of staying '0'.
  char empty[1] = {'5'};
  EXPECT_EQ(w.send_order(handle(), empty, 0), kError);
  EXPECT_EQ(camera().cfworder, '0');
  char two[] = {'4', '2'};
  EXPECT_EQ(w.send_order(handle(), two, 2), kError);
  // The first character is recorded although the call fails: the length is refused only after
  // cfworder has been set.
  EXPECT_EQ(camera().cfworder, '4');
  EXPECT_TRUE(orders().empty()) << "nothing sent";
}

TEST_F(FilterWheelEngine, AnUnreadAnswerFallsBackToTheOrderBeforeTheLast) {
  zv::FilterWheel& w = wheel();
  char order = '2';
  ASSERT_EQ(w.send_order(handle(), &order, 1), 0);
  // After this second order cfworder is '6' and cfwlastorder is '2', which makes the fallback
  // below distinguishable from the wheel's real slot.
  order = '6';
  ASSERT_EQ(w.send_order(handle(), &order, 1), 0);

  fail(kAnswer);
  char status = 0;
  // The question goes out and only its answer is lost, so the call still succeeds and reports '2'.
  EXPECT_EQ(w.status(handle(), &status), 0);
  EXPECT_EQ(status, '2');

  fail(kOrder);
  status = 'x';
  EXPECT_EQ(w.status(handle(), &status), kError);
  EXPECT_EQ(status, 'x') << "untouched when the question failed";
  fail(kOrder);
  // A failed question gives ZORVEX_ERROR, which keeps it apart from the 0 slots of an absent
  // wheel.
  EXPECT_EQ(w.slots(handle()), ZORVEX_ERROR);
  // plugged() has no fallback: unlike status(), it turns a lost answer into an error.
  fail(kAnswer);
  EXPECT_EQ(w.plugged(handle()), kError);
}

}  // namespace
