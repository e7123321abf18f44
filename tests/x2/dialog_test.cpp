// The settings dialog run by a scripted user: the facade's answers, the camera list, the timer's
// texts and limits, the choice on OK and the add-pixel table.
#include <functional>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

using Calls = std::vector<std::string>;

// Each request to the facade uses up one answer, made of a result code and whether a dialog is
// handed over. Once the answers run out, the facade gives a dialog with code 0, which is why rows
// about later stages leave the list empty.
struct FacadeCase {
  const char* name;
  std::vector<FacadeAnswer> answers;
  DialogScript dialog;
  bool no_facade = false;
  int result = 0;
  int create_requests = 1;
};

void PrintTo(const FacadeCase& c, std::ostream* os) { *os << c.name; }

class FacadeTable : public X2Test, public ::testing::WithParamInterface<FacadeCase> {};

TEST_P(FacadeTable, ResultAndEveryDialogGivenBack) {
  const FacadeCase& c = GetParam();
  for (const FacadeAnswer& a : c.answers) probe.queue_facade_answer(a);
  probe.queue_dialog(c.dialog);
  X2Camera& driver = make_driver(0, c.no_facade ? kAllServices & ~kFacadeService : kAllServices);
  EXPECT_EQ(driver.execModalSettingsDialog(), c.result);
  EXPECT_EQ(probe.create_requests(), c.create_requests);
  // Every dialog handed over must be released, including one that came with an error code and was
  // never run.
  EXPECT_EQ(probe.release_requests(), probe.dialogs_given());
  EXPECT_EQ(probe.unknown_releases(), 0);
}

// A second request is made only when the first brings no dialog. Code 3 with a dialog is accepted
// on the first request, giving 0, but refused on the second, giving 211. Failures of loading and
// running pass their own codes 5 and 7 through, a missing exchange gives 211, and a cancelled
// dialog counts as success.
INSTANTIATE_TEST_SUITE_P(
    X2Facade, FacadeTable,
    ::testing::Values(
        FacadeCase{"TwoEmptyAnswers", {{0, false}, {0, false}}, {}, false, 211, 2},
        FacadeCase{"SecondAskGivesOne", {{0, false}}, {}, false, 0, 2},
        FacadeCase{"SecondAskFailsWithADialog", {{0, false}, {3, true}}, {}, false, 211, 2},
        FacadeCase{"FirstAskFailsWithADialog", {{3, true}}, {}, false, 0, 1},
        FacadeCase{"LayoutFails", {}, {.load_result = 5}, false, 5, 1},
        FacadeCase{"NoExchange", {}, {.give_exchange = false}, false, 211, 1},
        FacadeCase{"RunFails", {}, {.exec_result = 7}, false, 7, 1},
        FacadeCase{"RunsAndIsCancelled", {}, {}, false, 0, 1},
        FacadeCase{"NoFacade", {}, {}, true, 211, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets up two cameras that differ on purpose: their gain limits are 729 and 400, so a test can
// tell whose range is shown, and only KITE-1 has an offset range and read modes.
class X2Dialog : public X2Test {
 protected:
  void SetUp() override {
    X2Test::SetUp();
    api.script.ids = {"KITE-1", "KITE-2"};
    api.script.scan_result = 2;
    api.script.gain_ranges = {{"KITE-1", {0, 729.0, 1}}, {"KITE-2", {0, 400, 1}}};
    api.script.offset_ranges = {{"KITE-1", {0, 255.9, 1}}};
    api.script.read_modes = {{"KITE-1", {"Standard", "High Gain", "Low Noise"}}};
  }

  // Runs one dialog with the user's actions; the dialog's state afterwards.
  std::shared_ptr<DialogState> run(X2Camera& driver, DialogUser user, bool ok = false, int result = 0) {
    probe.queue_dialog({.press_ok = ok, .user = std::move(user)});
    EXPECT_EQ(driver.execModalSettingsDialog(), result);
    // Returns the dialog given last, which is the settings dialog only as long as the user's
    // actions open no further one.
    return probe.dialogs().back();
  }

  // Writes straight to the fake settings. Pressing OK saves the section of the chosen camera, so
  // values meant to survive must be written after choose_in_dialog().
  void save_section(const std::string& id, int gain, int read_mode) {
    probe.ini_set(id, "Selected Device", id);
    probe.ini_set(id, "Gain", std::to_string(gain));
    probe.ini_set(id, "Read Mode", std::to_string(read_mode));
  }
};

TEST_F(X2Dialog, ListsTheCamerasAndRescansAtEachOpening) {
  api.script.ids = {"KITE-1"};
  api.script.scan_result = 1;
  X2Camera& driver = make_driver();
  EXPECT_EQ(run(driver, {})->control("comboBoxCamera").items, Calls{"KITE-1"});
  api.script.ids = {"KITE-1", "KITE-2"};  // plugged in since
  api.script.scan_result = 2;
  EXPECT_EQ(run(driver, {})->control("comboBoxCamera").items, (Calls{"KITE-1", "KITE-2"}));
  EXPECT_EQ(probe.dialogs().back()->file, "ZORVEX.ui");
  EXPECT_EQ(probe.dialogs().back()->device_kind, 3);
  EXPECT_EQ(probe.dialogs().back()->instance_index, -1);
}

// The scan still reports 2 from SetUp while there are three records. Asking for indexes 0 and 1
// alone would give KITE-2 twice and miss KITE-3, so the driver has to look past the count and drop
// the repeated id.
TEST_F(X2Dialog, AGapInTheRecordsListsEachCameraOnce) {
  api.script.ids = {"KITE-2", "KITE-2", "KITE-3"};  // record 0 gone: index 0 gives the next id
  X2Camera& driver = make_driver();
  EXPECT_EQ(run(driver, {})->control("comboBoxCamera").items, (Calls{"KITE-2", "KITE-3"}));
}

TEST_F(X2Dialog, NoCameraShowsSoAndOkSavesUnderAnEmptySection) {
  api.script.scan_result = 0;
  X2Camera& driver = make_driver();
  const auto dialog = run(driver, {}, true);
  EXPECT_EQ(dialog->control("comboBoxCamera").items, Calls{"No ZOR Devices Detected!"});
  EXPECT_EQ(dialog->control("spinBoxGain").properties["value"], 0);
  EXPECT_FALSE(dialog->control("spinBoxGain").enabled);
  EXPECT_FALSE(dialog->control("spinBoxOffset").enabled);
  EXPECT_FALSE(dialog->control("checkBoxRotate").enabled);
  // Stops the test here if nothing was written, since front() on an empty vector is undefined.
  ASSERT_FALSE(probe.ini_writes().empty());
  EXPECT_EQ(probe.ini_writes().front(), (IniWrite{"", "Selected Device", ""}));
  // The placeholder text in the list must not be taken for a camera, so linking fails even after
  // OK.
  EXPECT_EQ(link(driver), 225);
}

TEST_F(X2Dialog, FillsFromTheSavedSectionAndPreselectsTheSelection) {
  X2Camera& driver = make_driver();
  choose_in_dialog(driver, 1);
  // Saved after the choice, because the OK in choose_in_dialog() would otherwise overwrite the 33.
  save_section("KITE-2", 33, 1);
  const auto dialog = run(driver, {});
  EXPECT_EQ(dialog->control("comboBoxCamera").current_index, 1);
  EXPECT_EQ(dialog->control("spinBoxGain").properties["value"], 33);
  EXPECT_EQ(dialog->control("spinBoxGain").properties["maximum"], 400);
  EXPECT_TRUE(dialog->control("spinBoxGain").enabled);
}

TEST_F(X2Dialog, TimerFirstLoadsThenReadsBackTheReadMode) {
  save_section("KITE-1", 10, 2);
  X2Camera& driver = make_driver();
  choose_in_dialog(driver, 0);
  std::vector<int> shown;
  std::vector<std::string> labels;
  const auto dialog = run(
      driver,
      [&](DialogSession& s) {
        for (int event = 0; event < 3; ++event) {
          s.timer();
          shown.push_back(s.control("spinBoxReadMode").properties["value"]);
          labels.push_back(s.control("label_4").text);
          s.control("spinBoxReadMode").properties["value"] = 1;  // the user edits it each time
        }
      },
      true);
  // The saved mode is 2. The first two events both put it into the box, so the first edit to 1 is
  // lost; the third event reads the box and keeps the second edit. Labels count from one, so mode
  // 2 of three reads "3/3" and mode 1 reads "2/3".
  EXPECT_EQ(shown, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(labels, (Calls{"3/3:Low Noise", "3/3:Low Noise", "2/3:High Gain"}));
  EXPECT_EQ(dialog->control("label_2").text, "  0  - 729");
  // The scripted limit is 255.9: the fraction is cut off, not rounded up to 256.
  EXPECT_EQ(dialog->control("label").text, "  0  - 255");
  EXPECT_EQ(dialog->control("label_3").text, "Setting - CCD/CMOS Imager");
  EXPECT_EQ(dialog->control("spinBoxReadMode").properties["maximum"], 2);
  EXPECT_EQ(probe.ini_get("KITE-1", "Read Mode"), "1");
}

// 3 is the first index past the three modes, 9 lies further out and -1 lies below. The number is
// still shown plus one, giving "10/3:", "4/3:" and "0/3:", but no name is looked up.
TEST_F(X2Dialog, ASavedReadModeTheCameraHasNotShowsNoName) {
  for (int saved : {9, 3, -1}) {
    save_section("KITE-1", 10, saved);
    X2Camera& driver = make_driver();
    choose_in_dialog(driver, 0);
    // The OK just before has saved the section, so the odd value is put back for the next dialog
    // to load.
    probe.ini_set("KITE-1", "Read Mode", std::to_string(saved));
    const auto dialog = run(driver, [](DialogSession& s) { s.timer(); });
    EXPECT_EQ(dialog->control("label_4").text, std::to_string(saved + 1) + "/3:") << saved;
  }
}

TEST_F(X2Dialog, WithTwoCamerasTheTimerSwitchesTheSelectionAtOnce) {
  save_section("KITE-2", 33, 0);
  X2Camera& driver = make_driver();
  choose_in_dialog(driver, 0);
  const auto dialog = run(driver, [](DialogSession& s) {
    s.timer();
    s.control("comboBoxCamera").current_index = 1;
    s.timer();
  });  // cancelled: the switch has happened all the same
  // The gain now comes from the section saved for KITE-2, so the switch reloads the options along
  // with the selection.
  EXPECT_EQ(dialog->control("spinBoxGain").properties["value"], 33);
  api.clear_calls();
  ASSERT_EQ(link(driver), 0);
  EXPECT_EQ(api.calls().front(), "OpenZORVEX(KITE-2)");
}

TEST_F(X2Dialog, WithOneCameraNothingChangesBeforeOk) {
  api.script.ids = {"KITE-1"};
  api.script.scan_result = 1;
  X2Camera& driver = make_driver();
  run(driver, [](DialogSession& s) { s.timer(3); });
  EXPECT_EQ(link(driver), 225);  // cancelled on an unsaved camera: "None"
}

// The indexes are none at all, one past the end and well past it. KITE-2 is chosen first so that a
// fall back to the first camera would show up in the open call. Both the timer and OK see the bad
// index.
TEST_F(X2Dialog, AComboIndexOutsideTheListKeepsTheSelection) {
  X2Camera& driver = make_driver();
  choose_in_dialog(driver, 1);
  for (int index : {-1, 2, 7}) {
    run(
        driver,
        [index](DialogSession& s) {
          s.control("comboBoxCamera").current_index = index;
          s.timer(3);
        },
        true);
    // Each pass must see only its own open call, or the earlier ones would be counted too.
    api.clear_calls();
    ASSERT_EQ(link(driver), 0) << index;
    EXPECT_EQ(api.calls_of({"OpenZORVEX"}), Calls{"OpenZORVEX(KITE-2)"}) << index;
  }
}

// The option is on both in the saved settings and in the checkbox, so neither source may carry it
// past OK.
TEST_F(X2Dialog, OkClearsTheRotateOptionOfACameraThatMayNotRotate) {
  X2Camera& driver = make_driver();
  probe.ini_set("KITE-1", "Rotate", "1");
  choose_in_dialog(driver, 0, [](DialogSession& s) { s.control("checkBoxRotate").checked = true; });
  EXPECT_EQ(probe.ini_get("KITE-1", "Rotate"), "0");
}

TEST_F(X2Dialog, AddPixelDialogAddsARowAndTheOtherButtonRemovesIt) {
  X2Camera& driver = make_driver();
  std::vector<std::vector<std::string>> after_add;
  // Dialog scripts are used in the order they are queued. This one runs the settings dialog, and
  // its first event opens the add-pixel dialog, which takes the script queued next.
  probe.queue_dialog({.user = [&](DialogSession& s) {
    s.event("on_pushButton_3_clicked");
    // Copied between the two events, because the row is gone again by the time the dialog closes.
    after_add = s.control("tableWidget").rows;
    s.control("tableWidget").current_row = 0;
    s.event("on_pushButton_4_clicked");
  }});
  probe.queue_dialog({.press_ok = true, .user = [](DialogSession& s) {
                        EXPECT_EQ(s.control("spinBox").properties["value"], 10);
                        EXPECT_EQ(s.control("spinBox_2").properties["value"], 20);
                        s.control("spinBox").properties["value"] = 11;
                      }});
  ASSERT_EQ(driver.execModalSettingsDialog(), 0);
  // The boxes start at 10 and 20 and only the first is edited, so the new row is 11 and 20.
  EXPECT_EQ(after_add, (std::vector<std::vector<std::string>>{{"11", "20"}}));
  const auto dialogs = probe.dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1]->file, "x2addpixel.ui");
  EXPECT_TRUE(dialogs[1]->released);
  EXPECT_TRUE(dialogs[0]->control("tableWidget").rows.empty());
  EXPECT_EQ(probe.release_requests(), 2);
}

TEST_F(X2Dialog, UnknownAndOverlongEventsDoNothing) {
  X2Camera& driver = make_driver();
  const std::string overlong(5000, 'x');
  const auto dialog = run(driver, [&](DialogSession& s) {
    s.event(overlong.c_str());
    // Begins like the timer event, so matching by prefix alone would wrongly run the timer.
    s.event((std::string("on_timer") + overlong).c_str());
    s.event("on_pushButton_4_clicked");  // no current row
  });
  // The timer is what fills this label, so an empty text shows that neither long name was taken
  // for it. The count below shows that no add-pixel dialog was opened either.
  EXPECT_EQ(dialog->control("label_3").text, "");
  EXPECT_EQ(probe.dialogs_given(), 1);
}

}  // namespace
}  // namespace zv::test
