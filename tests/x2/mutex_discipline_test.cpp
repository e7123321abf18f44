// Which operations hold the host's mutex: the serialised ones lock once and unlock once, the
// others never take it. The fake mutex also notes any re-entry or stray unlock.
#include <functional>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

// One operation and the number of times it should take the mutex. The same number is expected for
// unlocks, so a lock that isn't released fails the case.
struct LockCase {
  const char* name;
  int locks;
  std::function<void(X2Camera&)> operation;
};

// Prints the operation's name for a failing case in place of the raw bytes of the struct.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class MutexDiscipline : public X2Test, public ::testing::WithParamInterface<LockCase> {};

// Every case starts from the same state, a linked camera with an exposure under way, runs one
// operation and compares the lock and unlock counts it caused.
TEST_P(MutexDiscipline, LocksAsTheHostExpects) {
  const LockCase& c = GetParam();
  // The value 0 marks a control as available. With these four present, operations on the cooler,
  // the guide port, the speed and the 16 bit mode meet a camera that offers them.
  api.script.available = {{CONTROL_COOLER, 0}, {CAM_GUIDERPORT, 0}, {CONTROL_SPEED, 0}, {CAM_16BITMODE, 0}};
  // The wheel queue stays empty, so every status query gets this slot, however often it is asked.
  api.script.wheel_after = {.result = 0, .slot = '1'};
  X2Camera& driver = linked_driver();
  // Gives the completion, end and readout cases an exposure to work on. A refusal stops the test
  // here, before it could report misleading counts.
  ASSERT_EQ(driver.CCStartExposure(0, 0, 0.1, true, 1, 0, 0), 0);
  // Has to come after the setup, since constructing the driver already locks once, and that lock
  // would be added to the operation's own.
  probe.reset_lock_counts();
  c.operation(driver);
  // Counts only the thread that runs the operation, so locking done by another thread can't change
  // the result. For a case with one lock the pair must be 1 and 1: a missing unlock would give 1
  // and 0, a second round 2 and 2.
  EXPECT_EQ(probe.lock_counts_on_this_thread(), (LockCounts{c.locks, c.locks}));
  // Equal counts alone wouldn't show a wrong order, such as an unlock before the lock; the noted
  // faults do. The lock count reset isn't the subject here, only that no fault was noted.
  EXPECT_EQ(probe.mutex_faults(), std::vector<std::string>{});
}

// Places for the operations to write to. Their values are not checked, so cases may share them;
// don't add a case that depends on what one holds.
int i_out = 0;
long l_out = 0, l_out2 = 0;
bool b_out = false;
unsigned u_out = 0;
unsigned long ul_out = 0;
double d1 = 0, d2 = 0, d3 = 0;

// Builds the table on request. A lambda here captures nothing and works on the driver it is given,
// so it stays valid after the function returns.
std::vector<LockCase> lock_cases() {
  using D = X2Camera&;
  // Names become test names, so they must be unique and made of letters, digits or underscores. An
  // entry that calls two methods expects the sum of their locks, which works for the reserved ones
  // because both take none. Buffers must fit the arguments: the image readout gets 640 * 480 * 2
  // bytes, matching 480 rows of 1280. Starting an exposure takes no lock, but the variant with the
  // additional argument takes one, so the two belong in different halves. When a method moves
  // under the mutex or out of it, its number here has to change too.
  return {
      // Serialised by the host's mutex.
      {"queryAbstraction", 1, [](D d) { void* out = nullptr; d.queryAbstraction(x2::kSubframeInterfaceName, &out); }},
      {"cameraId", 1, [](D d) { d.cameraId(); }},
      {"setCameraId", 1, [](D d) { d.setCameraId(1); }},
      {"readoutMode", 1, [](D d) { d.readoutMode(); }},
      {"pathTo_rm_FitsOnDisk", 1, [](D d) { char p[8]; d.pathTo_rm_FitsOnDisk(p, 8); }},
      {"CCDisconnect", 1, [](D d) { d.CCDisconnect(true); }},
      {"CCGetChipSize", 1, [](D d) { int w, h, o; d.CCGetChipSize(0, 0, 1, 1, false, w, h, o); }},
      {"CCGetNumBins", 1, [](D d) { d.CCGetNumBins(0, 0, i_out); }},
      {"CCGetBinSizeFromIndex", 1, [](D d) { d.CCGetBinSizeFromIndex(0, 0, 0, l_out, l_out2); }},
      {"CCIsExposureComplete", 1, [](D d) { d.CCIsExposureComplete(0, 0, b_out, u_out); }},
      {"CCEndExposure", 1, [](D d) { d.CCEndExposure(0, 0, true, false); }},
      {"CCReadoutImage", 1, [](D d) { std::vector<uint8_t> b(640 * 480 * 2); d.CCReadoutImage(0, 0, 640, 480, 1280, b.data()); }},
      {"CCRegulateTemp", 1, [](D d) { d.CCRegulateTemp(true, -10); }},
      {"CCQueryTemperature", 1, [](D d) { d.CCQueryTemperature(d1, d2, nullptr, 0, b_out, d3); }},
      {"CCGetRecommendedSetpoint", 1, [](D d) { d.CCGetRecommendedSetpoint(d1); }},
      {"CCSetFan", 1, [](D d) { d.CCSetFan(true); }},
      {"CCActivateRelays", 1, [](D d) { d.CCActivateRelays(10, 10, 10, 10, false, false, false); }},
      {"CCPulseOut", 1, [](D d) { d.CCPulseOut(1, false, 0); }},
      {"CCSetShutter", 1, [](D d) { d.CCSetShutter(true); }},
      {"CCUpdateClock", 1, [](D d) { d.CCUpdateClock(); }},
      {"CCGetFullDynamicRange", 1, [](D d) { d.CCGetFullDynamicRange(0, 0, ul_out); }},
      {"deviceInfoHasGainControl", 1, [](D d) { FakeString t; d.deviceInfoHasGainControl(t); }},
      {"deviceInfoHasOffsetControl", 1, [](D d) { FakeString t; d.deviceInfoHasOffsetControl(t); }},
      {"deviceInfoHasHighSpeedUSBControl", 1, [](D d) { FakeString t; d.deviceInfoHasHighSpeedUSBControl(t); }},
      {"deviceInfoHasUSBTrafficControl", 1, [](D d) { FakeString t; d.deviceInfoHasUSBTrafficControl(t); }},
      {"deviceInfoHasST4Port", 1, [](D d) { FakeString t; d.deviceInfoHasST4Port(t); }},
      {"deviceInfoHasCool", 1, [](D d) { FakeString t; d.deviceInfoHasCool(t); }},
      {"deviceInfoBayerType", 1, [](D d) { FakeString t; d.deviceInfoBayerType(t); }},
      {"deviceInfoGetGainRange", 1, [](D d) { d.deviceInfoGetGainRange(d1, d2, d3); }},
      {"deviceInfoGetOffsetRange", 1, [](D d) { d.deviceInfoGetOffsetRange(d1, d2, d3); }},
      {"deviceInfoGetHighSpeedUSBRange", 1, [](D d) { d.deviceInfoGetHighSpeedUSBRange(d1, d2, d3); }},
      {"deviceInfoGetUSBTrafficRange", 1, [](D d) { d.deviceInfoGetUSBTrafficRange(d1, d2, d3); }},
      {"deviceInfoGetExposureRange", 1, [](D d) { d.deviceInfoGetExposureRange(d1, d2, d3); }},
      {"deviceInfoGetWhiteBalanceRedRange", 1, [](D d) { d.deviceInfoGetWhiteBalanceRedRange(d1, d2, d3); }},
      {"deviceInfoGetWhiteBalanceGreenRange", 1, [](D d) { d.deviceInfoGetWhiteBalanceGreenRange(d1, d2, d3); }},
      {"deviceInfoGetWhiteBalanceBlueRange", 1, [](D d) { d.deviceInfoGetWhiteBalanceBlueRange(d1, d2, d3); }},
      {"deviceInfoFirmwareVersion", 1, [](D d) { FakeString t; d.deviceInfoFirmwareVersion(t); }},
      {"driverInfoDetailedInfo", 1, [](D d) { FakeString t; d.driverInfoDetailedInfo(t); }},
      {"CCStartExposureAdditionalArgInterface", 1,
       [](D d) { d.CCStartExposureAdditionalArgInterface(0, 0, 1.0, true, 1, 0, 0, 1); }},
      // Not itself, but through the Bayer query it answers with.
      {"valueForStringField", 1, [](D d) { FakeString k, c, v; d.valueForStringField(0, k, c, v); }},

      // Never under the host's mutex.
      {"deviceType", 0, [](D d) { d.deviceType(); }},
      {"isLinked", 0, [](D d) { d.isLinked(); }},
      {"setLinked", 0, [](D d) { d.setLinked(true); }},
      {"reservedConstants", 0, [](D d) { d.firstReservedConstant(); d.lastReservedConstant(); }},
      {"CCSettings", 0, [](D d) { d.CCSettings(0, 0); }},
      {"CCEstablishLink", 0, [](D d) { int a = 0, b = 0; d.CCEstablishLink(0, 0, 0, a, 0, b); }},
      {"CCSetBinnedSubFrame", 0, [](D d) { d.CCSetBinnedSubFrame(0, 0, 0, 0, 10, 10); }},
      {"CCMakeExposureState", 0, [](D d) { d.CCMakeExposureState(&i_out, 0, 1, 1, 1.0, false); }},
      {"CCStartExposure", 0, [](D d) { d.CCStartExposure(0, 0, 1.0, true, 1, 0, 0); }},
      {"CCReadoutLine", 0, [](D d) { d.CCReadoutLine(0, 0, 0, 0, 0, 0, nullptr); }},
      {"CCDumpLines", 0, [](D d) { d.CCDumpLines(0, 0, 1); }},
      {"CCSetImageProps", 0, [](D d) { d.CCSetImageProps(0, 0, 0, nullptr); }},
      {"CCBeforeDownload", 0, [](D d) { d.CCBeforeDownload(0, 0); }},
      {"CCAfterDownload", 0, [](D d) { d.CCAfterDownload(0, 0); }},
      {"deviceInfoNameShort", 0, [](D d) { FakeString t; d.deviceInfoNameShort(t); }},
      {"deviceInfoNameLong", 0, [](D d) { FakeString t; d.deviceInfoNameLong(t); }},
      {"deviceInfoDetailedDescription", 0, [](D d) { FakeString t; d.deviceInfoDetailedDescription(t); }},
      {"deviceInfoModel", 0, [](D d) { FakeString t; d.deviceInfoModel(t); }},
      {"driverInfoVersion", 0, [](D d) { d.driverInfoVersion(); }},
      {"initModalSettingsDialog", 0, [](D d) { d.initModalSettingsDialog(); }},
      {"execModalSettingsDialog", 0, [](D d) { d.execModalSettingsDialog(); }},
      {"uiEvent", 0, [](D d) { FakeExchange ex(std::make_shared<DialogState>()); d.uiEvent(&ex, "on_timer"); }},
      {"CCSetBinnedSubFrame3", 0, [](D d) { d.CCSetBinnedSubFrame3(0, 0, 0, 0, 10, 10); }},
      {"CCHasShutter", 0, [](D d) { d.CCHasShutter(b_out); }},
      {"PixelSize1x1InMicrons", 0, [](D d) { d.PixelSize1x1InMicrons(0, 0, d1, d2); }},
      {"filterCount", 0, [](D d) { d.filterCount(i_out); }},
      {"startFilterWheelMoveTo", 0, [](D d) { d.startFilterWheelMoveTo(1); }},
      {"isCompleteFilterWheelMoveTo", 0, [](D d) { d.isCompleteFilterWheelMoveTo(b_out); }},
      {"endFilterWheelMoveTo", 0, [](D d) { d.endFilterWheelMoveTo(); }},
      {"abortFilterWheelMoveTo", 0, [](D d) { d.abortFilterWheelMoveTo(); }},
      {"reservedFilterWheelOperations", 0, [](D d) { d.reservedFilterWheelQuery(); d.reservedFilterWheelNotice(); }},
      {"CCGetExtendedValueCount", 0, [](D d) { d.CCGetExtendedValueCount(0, 0, i_out); }},
      {"CCGetExtendedValueName", 0, [](D d) { FakeString t; d.CCGetExtendedValueName(0, 0, 1, t); }},
      {"countOfIntegerFields", 0, [](D d) { d.countOfIntegerFields(i_out); }},
      {"valueForIntegerField", 0, [](D d) { FakeString k, c; d.valueForIntegerField(0, k, c, i_out); }},
      {"countOfDoubleFields", 0, [](D d) { d.countOfDoubleFields(i_out); }},
      {"valueForDoubleField", 0, [](D d) { FakeString k, c; d.valueForDoubleField(0, k, c, d1); }},
      {"countOfStringFields", 0, [](D d) { d.countOfStringFields(i_out); }},
  };
}

// The suffix makes each operation its own test, so one with the wrong count is named directly in
// the output and the rest still run.
INSTANTIATE_TEST_SUITE_P(X2Mutex, MutexDiscipline, ::testing::ValuesIn(lock_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers what the single uiEvent case can't: a whole dialog, from opening through timer events and
// a button click to OK.
TEST_F(X2Test, TheDialogAndItsEventsRunWithoutTheMutex) {
  // Gives the camera a read mode list, so the query made before opening it finds an entry instead
  // of answering ZORVEX_ERROR.
  api.script.read_modes = {{"KITE-1", {"Standard"}}};
  X2Camera& driver = make_driver();
  // Removes the one lock taken during construction; without this the expected zeros could not
  // hold.
  probe.reset_lock_counts();
  // Queued before the dialog is run, since execModalSettingsDialog does not return until the
  // dialog is over. The user function supplies the events: timer events first, then the click.
  probe.queue_dialog({.press_ok = true, .user = [](DialogSession& s) {
                        s.timer(3);
                        s.event("on_pushButton_3_clicked");
                      }});
  // A cancelled dialog returns 0 as well, so this shows that the call succeeded and not that OK
  // was taken.
  ASSERT_EQ(driver.execModalSettingsDialog(), 0);
  EXPECT_EQ(probe.lock_counts(), (LockCounts{0, 0}));
}

// The tests that reset the counts after making a driver rely on this figure of one lock.
TEST_F(X2Test, ConstructionLocksOnceToSetTheCameraIdAndDestructionNever) {
  X2Camera& driver = make_driver();
  // Read without a reset, so the pair covers everything from the start of the test to the end of
  // construction.
  EXPECT_EQ(probe.lock_counts(), (LockCounts{1, 1}));
  // Destroyed by hand, so the counts can be read afterwards. They must be the same as before, as
  // the probe's totals run on: a lock taken during destruction would make them 2 and 2.
  destroy(driver);
  EXPECT_EQ(probe.lock_counts(), (LockCounts{1, 1}));
  EXPECT_EQ(probe.mutex_faults(), std::vector<std::string>{});
}

// The fake itself: a re-entry or a stray unlock is noted, not deadlocked on.
TEST(X2FakeMutex, NotesReentryAndStrayUnlock) {
  // Uses a probe of its own and no fixture, so the faults provoked here stay out of the checks
  // that expect an empty list.
  HostProbe probe;
  FakeMutex mutex(probe);
  // Nobody holds the mutex yet, so this is the stray unlock and gives the first fault. On a
  // std::mutex it would be undefined behaviour.
  mutex.unlock();
  mutex.lock();
  // The same thread locks again and gives the second fault. The fake lets it through, where a real
  // mutex could hang the test.
  mutex.lock();
  // The two unlocks pair with the two locks, so neither is noted as stray. This shows that the
  // fake keeps track of depth: if the first had released the mutex entirely, the second would have
  // added a third fault.
  mutex.unlock();
  mutex.unlock();
  EXPECT_EQ(probe.mutex_faults(),
            (std::vector<std::string>{"unlock by a thread that does not hold it", "lock by the thread that holds it"}));
  // Faulty calls are counted too: two locks, and three unlocks including the stray one. A stray
  // unlock therefore shows up in the counts as well as in the list of faults.
  EXPECT_EQ(probe.lock_counts(), (LockCounts{2, 3}));
}

}  // namespace
}  // namespace zv::test
