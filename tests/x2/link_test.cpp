// Linking to the selected camera, letting it go, the bin table and the persisted options.
#include <functional>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

using Calls = std::vector<std::string>;

// The text the mock records for this query on handle 7, which is the handle MockScript gives a
// successful open by default. A test that scripts another open_handle can't use this helper.
std::string available(CONTROL_ID control) { return "IsZORVEXControlAvailable(7," + control_name(control) + ")"; }

// Everything a link sends up to the frame buffer, for a camera with every step succeeding.
Calls link_start() {
  // The order matters, because tests compare the whole list and also cut it with first(): the
  // first three entries end at the stream mode, the first four at InitZORVEX. The 16 in the bits
  // mode holds only where the test scripts CAM_16BITMODE as available.
  return {"OpenZORVEX(KITE-1)",    "SetZORVEXReadMode(7,0)",        "SetZORVEXStreamMode(7,0)",
          "InitZORVEX(7)",         available(CAM_16BITMODE),        "SetZORVEXBitsMode(7,16)",
          available(CAM_BAYERPATTERN), "GetZORVEXChipInfo(7)",      "GetZORVEXMemLength(7)"};
}

// The first list is taken by value, so appending changes a copy and shared lists such as kSuccess
// can be built from it without side effects.
Calls plus(Calls calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

// n must not exceed the list's size, since the end iterator is formed without a check. The cast is
// there because iterator arithmetic is signed.
Calls first(const Calls& calls, size_t n) { return Calls(calls.begin(), calls.begin() + static_cast<long>(n)); }

// What happened in the settings dialog before the link. The last two differ only in a second
// dialog run, whose scan finds no camera although one had been chosen before.
enum class Selection { kFresh, kCancelled, kChosen, kChosenThenNoneFound };

struct LinkCase {
  const char* name;
  Selection selection;
  // Applied after the dialog steps, so a scripted failure meets only the link. It may be empty
  // when the defaults will do.
  std::function<void(MockScript&)> script;
  int result;
  Calls calls;
};

// Lets a failing case print its name; without it GoogleTest would dump the bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTable : public X2Test, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTable, ResultAndCalls) {
  const LinkCase& c = GetParam();
  // An answer of 0 means the control is available, and a control missing from the map answers
  // ZORVEX_ERROR. So these cases have 16 bits but no cooler, speed control or binning, which is
  // why the success list only asks about those.
  api.script.available[CAM_16BITMODE] = 0;
  X2Camera& driver = make_driver();
  switch (c.selection) {
    case Selection::kFresh: break;
    case Selection::kCancelled: ASSERT_EQ(driver.execModalSettingsDialog(), 0); break;  // selection "None"
    case Selection::kChosen: choose_in_dialog(driver); break;
    case Selection::kChosenThenNoneFound:
      choose_in_dialog(driver);
      // Changed between the two dialogs: the first needs a camera to choose, the second has to
      // find none.
      api.script.scan_result = 0;
      ASSERT_EQ(driver.execModalSettingsDialog(), 0);  // rescans, finds nothing, cancelled
      break;
  }
  // The test for emptiness is needed, as calling an empty std::function throws.
  if (c.script) c.script(api.script);
  // Drops the calls made by the dialog, so that the comparison below starts with the link's own
  // first call.
  api.clear_calls();

  EXPECT_EQ(link(driver), c.result);
  EXPECT_EQ(api.calls(), c.calls);
  EXPECT_EQ(driver.isLinked(), c.result == 0);

  // A failed link leaves nothing open for a disconnect to close.
  api.clear_calls();
  // The calls were cleared just before, so a close made inside the failed link isn't counted here.
  // After a success exactly one close is expected; after a failure none, whether the camera was
  // never opened or was already closed.
  driver.CCDisconnect(false);
  EXPECT_EQ(api.count("CloseZORVEX"), c.result == 0 ? 1 : 0);
}

// After the buffer length the link asks about the cooler, the speed control and the three bin
// modes, then sends gain before offset. Both are 10 because choosing a camera without touching the
// dialog leaves them at that value.
const Calls kSuccess = plus(link_start(), {available(CONTROL_COOLER), available(CONTROL_SPEED),
                                           available(CAM_BIN2X2MODE), available(CAM_BIN3X3MODE),
                                           available(CAM_BIN4X4MODE), set_param(7, CONTROL_GAIN, 10),
                                           set_param(7, CONTROL_OFFSET, 10)});

// Three results are told apart: 225 without a selection, 215 when the scan found nothing, 201 when
// a step on the camera fails. The first row also scripts an empty scan and still expects 225,
// which pins the order of those two checks. A failure after the open must end in a close, while a
// failed open must not, as there is no handle to close.
INSTANTIATE_TEST_SUITE_P(
    X2Link, LinkTable,
    ::testing::Values(
        LinkCase{"NoSelectionIsRefusedBeforeTheCount", Selection::kFresh,
                 [](MockScript& s) { s.scan_result = 0; }, 225, {}},
        LinkCase{"SelectionNoneIsRefused", Selection::kCancelled, {}, 225, {}},
        LinkCase{"NoCameraFound", Selection::kChosenThenNoneFound, {}, 215, {}},
        LinkCase{"OpenFails", Selection::kChosen, [](MockScript& s) { s.open_handle = 0; }, 201,
                 {"OpenZORVEX(KITE-1)"}},
        LinkCase{"StreamModeFailsAndCloses", Selection::kChosen, [](MockScript& s) { s.stream_mode_result = 1; },
                 201, plus(first(link_start(), 3), {"CloseZORVEX(7)"})},
        LinkCase{"InitFailsAndCloses", Selection::kChosen, [](MockScript& s) { s.init_result = ZORVEX_ERROR; }, 201,
                 plus(first(link_start(), 4), {"CloseZORVEX(7)"})},
        LinkCase{"NoMemoryLengthCloses", Selection::kChosen, [](MockScript& s) { s.mem_length = 0; }, 201,
                 plus(link_start(), {"CloseZORVEX(7)"})},
        LinkCase{"ErrorMemoryLengthCloses", Selection::kChosen, [](MockScript& s) { s.mem_length = ZORVEX_ERROR; },
                 201, plus(link_start(), {"CloseZORVEX(7)"})},
        LinkCase{"ReadModeRefusalDoesNotStopTheLink", Selection::kChosen,
                 [](MockScript& s) { s.read_mode_result = 65535; }, 0, kSuccess},
        LinkCase{"Success", Selection::kChosen, {}, 0, kSuccess}),
    [](const auto& info) { return std::string(info.param.name); });

// CAM_16BITMODE isn't scripted here, so the query answers ZORVEX_ERROR and the link falls back to
// 8 bits.
TEST_F(X2Test, ACameraWithout16BitsIsSetTo8) {
  X2Camera& driver = make_driver();
  choose_in_dialog(driver);
  api.clear_calls();
  ASSERT_EQ(link(driver), 0);
  EXPECT_EQ(api.calls_of({"SetZORVEXBitsMode"}), Calls{"SetZORVEXBitsMode(7,8)"});
}

// Whether frames are transposed shows in the chip size: width and height swap.
struct RotationCase {
  const char* id;
  bool box_checked;     // the dialog's rotate box at OK
  int saved_rotate;     // written into the section after OK (-1: leave it)
  bool transposed;
};

// Ids repeat in the table, so the box and the saved value are printed too, to tell the rows apart.
void PrintTo(const RotationCase& c, std::ostream* os) {
  *os << c.id << (c.box_checked ? " checked" : " unchecked") << " saved " << c.saved_rotate;
}

class RotationTable : public X2Test, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationTable, OnlyJuniperAndLarchWithTheOption) {
  const RotationCase& c = GetParam();
  api.script.ids = {c.id};
  X2Camera& driver = make_driver();
  choose_in_dialog(driver, 0, [&](DialogSession& session) { session.control("checkBoxRotate").checked = c.box_checked; });
  // This has to follow the dialog, because OK writes its own Rotate value into the same section
  // and would overwrite it.
  if (c.saved_rotate >= 0) probe.ini_set(c.id, "Rotate", std::to_string(c.saved_rotate));
  ASSERT_EQ(link(driver), 0);
  int width = 0, height = 0, other = 0;
  driver.CCGetChipSize(0, 0, 1, 1, false, width, height, other);
  // The default chip is 640 x 480, so a transposed one reports 480 x 640.
  EXPECT_EQ(width, c.transposed ? 480 : 640);
  EXPECT_EQ(height, c.transposed ? 640 : 480);
}

// The third row has a model that can rotate but not the option; the last two have the option, once
// from the box and once from the saved section, on a model that ignores it.
INSTANTIATE_TEST_SUITE_P(X2Link, RotationTable,
                         ::testing::Values(RotationCase{"JUNIPER-1", true, -1, true},
                                           RotationCase{"LARCH-2", true, -1, true},
                                           RotationCase{"JUNIPER-1", false, -1, false},
                                           RotationCase{"KITE-1", true, -1, false},
                                           RotationCase{"KITE-1", false, 1, false}));

TEST_F(X2Test, RelinkToACameraWithoutCoolerClearsHasCooler) {
  api.script.available[CONTROL_COOLER] = 0;
  X2Camera& driver = linked_driver();
  EXPECT_EQ(driver.CCRegulateTemp(true, -10), 0);
  driver.CCDisconnect(false);
  // Without its entry the cooler query answers ZORVEX_ERROR, so the second link sees a camera with
  // no cooler. A flag kept from the first link would let the calls below succeed.
  api.script.available.erase(CONTROL_COOLER);
  ASSERT_EQ(link(driver), 0);
  double set_point = 0;
  EXPECT_EQ(driver.CCRegulateTemp(true, -10), 11000);
  EXPECT_EQ(driver.CCGetRecommendedSetpoint(set_point), 11000);
  // Even when the call is refused the output is written, with 100 in place of the initial 0.
  EXPECT_EQ(set_point, 100.0);
}

TEST_F(X2Test, LinkingWhileLinkedClosesTheFirstCameraBeforeOpeningAgain) {
  X2Camera& driver = linked_driver();
  ASSERT_EQ(link(driver), 0);
  const Calls calls = api.calls();
  // Guards the iterator arithmetic below, which would run past the end of a shorter list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
            (Calls{"CancelZORVEXExposingAndReadout(7)", "CloseZORVEX(7)", "OpenZORVEX(KITE-1)"}));
}

TEST_F(X2Test, DisconnectSwitchesTheCoolerOffOnlyWhenAsked) {
  api.script.available[CONTROL_COOLER] = 0;
  X2Camera& driver = linked_driver();
  EXPECT_EQ(driver.CCDisconnect(true), 0);
  // The cooler's power is set to 0 first, while the handle is still open; after the close the
  // camera could no longer be told.
  EXPECT_EQ(api.calls(), (Calls{set_param(7, CONTROL_MANUALPWM, 0), "CancelZORVEXExposingAndReadout(7)",
                                "CloseZORVEX(7)"}));
  EXPECT_FALSE(driver.isLinked());

  ASSERT_EQ(link(driver), 0);
  api.clear_calls();
  EXPECT_EQ(driver.CCDisconnect(false), 0);
  EXPECT_EQ(api.calls(), (Calls{"CancelZORVEXExposingAndReadout(7)", "CloseZORVEX(7)"}));

  api.clear_calls();
  EXPECT_EQ(driver.CCDisconnect(true), 0);  // not linked: nothing to say to the camera
  EXPECT_EQ(api.calls(), Calls{});
}

TEST_F(X2Test, BinTableFollowsTheOfferedBins) {
  api.script.chip.width = 3328;
  api.script.chip.height = 2501;
  // Two bytes for each pixel: 3328 * 2501 * 2 = 16646656.
  api.script.mem_length = 3328 * 2501 * 2;
  // Bins 2 and 4 are offered and 3 is left out, so the table has a gap in bin numbers but not in
  // its indexes.
  api.script.available[CAM_BIN2X2MODE] = 0;
  api.script.available[CAM_BIN4X4MODE] = 0;
  X2Camera& driver = make_driver();

  // Before any link: no bins, a chip of 0 x 0.
  int count = -1, width = -1, height = -1, other = 0;
  driver.CCGetNumBins(0, 0, count);
  driver.CCGetChipSize(0, 0, 1, 1, false, width, height, other);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);

  choose_in_dialog(driver);
  ASSERT_EQ(link(driver), 0);
  driver.CCGetNumBins(0, 0, count);
  ASSERT_EQ(count, 3);
  std::vector<long> bins;
  // Three valid indexes, then one past the end and one below zero, which must both give 0. The
  // outputs restart at -1 each time, so a call that wrote nothing would show.
  for (int index : {0, 1, 2, 3, -1}) {
    long x = -1, y = -1;
    driver.CCGetBinSizeFromIndex(0, 0, index, x, y);
    EXPECT_EQ(x, y);
    bins.push_back(x);
  }
  EXPECT_EQ(bins, (std::vector<long>{1, 2, 4, 0, 0}));

  struct Size {
    int bin, width, height;
  };
  // Sizes are divided and rounded down: 2501 / 4 = 625.25 gives 625, and 2501 / 2 = 1250.5 gives
  // 1250. The missing bin 3 gets the unbinned size rather than 1109 x 833.
  for (const Size& s : {Size{4, 832, 625}, Size{2, 1664, 1250}, Size{3, 3328, 2501}}) {  // no bin 3: entry 0
    driver.CCGetChipSize(0, 0, s.bin, s.bin, false, width, height, other);
    EXPECT_EQ(width, s.width) << "bin " << s.bin;
    EXPECT_EQ(height, s.height) << "bin " << s.bin;
  }
}

TEST_F(X2Test, BinThreeOfAWideChipRoundsDown) {
  api.script.chip.width = 3328;
  api.script.available[CAM_BIN3X3MODE] = 0;
  X2Camera& driver = linked_driver();
  int width = 0, height = 0, other = 0;
  driver.CCGetChipSize(0, 0, 3, 3, false, width, height, other);
  // 3328 / 3 = 1109.33 is cut to 1109, while the default height divides evenly: 480 / 3 = 160.
  EXPECT_EQ(width, 1109);
  EXPECT_EQ(height, 160);
}

TEST_F(X2Test, OkSavesTheFiveOptionsInTheCamerasSection) {
  X2Camera& driver = make_driver();
  choose_in_dialog(driver, 0, [](DialogSession& session) { session.control("spinBoxGain").properties["value"] = 20; });
  // The writes are compared in order, and the untouched options are written as well as the changed
  // gain.
  EXPECT_EQ(probe.ini_writes(), (std::vector<IniWrite>{{"KITE-1", "Selected Device", "KITE-1"},
                                                       {"KITE-1", "Gain", "20"},
                                                       {"KITE-1", "Offset", "10"},
                                                       {"KITE-1", "Read Mode", "0"},
                                                       {"KITE-1", "Rotate", "0"}}));
  api.clear_calls();
  ASSERT_EQ(link(driver), 0);
  // The changed gain of 20 reaches the camera at the link, where the other tests see 10.
  EXPECT_EQ(api.calls_of({"SetZORVEXParam"}), (Calls{set_param(7, CONTROL_GAIN, 20), set_param(7, CONTROL_OFFSET, 10)}));
}

TEST_F(X2Test, WithoutSettingsStoreTheSelectionBecomesNoneAndTheLinkFails) {
  // Takes the settings service out of the set offered to the driver, so the choice made in the
  // dialog can't be stored.
  X2Camera& driver = make_driver(0, kAllServices & ~kIniService);
  choose_in_dialog(driver);
  api.clear_calls();
  EXPECT_EQ(link(driver), 201);
  // "None" is passed on as an id. It isn't in the mock's id list, so the open answers handle 0,
  // the link gives 201 and nothing needs closing.
  EXPECT_EQ(api.calls(), Calls{"OpenZORVEX(None)"});
}

}  // namespace
}  // namespace zv::test
