// The entry points, the driver object's interfaces, the shared camera list and destruction.
#include <functional>

#include "tests/x2/x2_rig.h"

namespace zv::test {
namespace {

TEST_F(X2Test, PlugInNameIsAssigned) {
  FakeString name;
  EXPECT_EQ(sbPlugInName2(&name), 0);
  EXPECT_EQ(name.text, "ZORVEXX2Plugin");
}

TEST_F(X2Test, InstanceIndexNamesTheDeviceType) {
  struct Row {
    int instance;
    const char* label;
  };
  // Index 0 is the main imager. Two further indexes are tried because any other value tried here
  // counts as a guide camera, not just 1.
  for (const Row& r : {Row{0, "Setting - CCD/CMOS Imager"}, Row{1, "Setting - Guide Camera"},
                       Row{2, "Setting - Guide Camera"}}) {
    X2Camera& driver = make_driver(r.instance);
    // The label is filled by the timer, so the user has to let one event pass before it can be
    // read.
    probe.queue_dialog({.user = [](DialogSession& s) { s.timer(); }});
    ASSERT_EQ(driver.execModalSettingsDialog(), 0);
    EXPECT_EQ(probe.dialogs().back()->control("label_3").text, r.label);
  }
}

// Drivers share one list. The first scan finds nothing, so the second driver scans again, and the
// third finds the list filled and does not. Opening the dialog scans regardless, which brings the
// count to 3. The library itself is initialised once for all of them.
TEST_F(X2Test, LaterDriversShareTheListAndScanOnlyWhenNothingWasFound) {
  api.script.scan_result = 0;
  make_driver();
  EXPECT_EQ(api.count("ScanZORVEX"), 1);
  api.script.scan_result = 1;
  make_driver(1);  // the first found nothing: scans again
  EXPECT_EQ(api.count("ScanZORVEX"), 2);
  X2Camera& third = make_driver();
  EXPECT_EQ(api.count("ScanZORVEX"), 2);
  EXPECT_EQ(api.count("InitZORVEXResource"), 1);
  choose_in_dialog(third);  // the dialog rescans
  EXPECT_EQ(api.count("ScanZORVEX"), 3);
}

// The expected pointer is computed from the driver because each interface is a base of the same
// object and may sit at its own address. The cast to the exact base has to happen before the
// conversion to void*.
struct Abstraction {
  const char* name;
  std::function<void*(X2Camera&)> expected;  // null: out stays as the caller set it
};

// Names must match exactly: one with a trailing space and one cut short are both unknown. An
// unknown or null name still returns 0, so a caller can tell only from the out pointer whether the
// interface is there.
TEST_F(X2Test, QueryAbstractionAnswersTheEightInterfacesOnly) {
  X2Camera& driver = make_driver();
  const std::vector<Abstraction> rows = {
      {x2::kModalSettingsDialogInterfaceName, [](X2Camera& d) -> void* { return static_cast<ModalSettingsDialogInterface*>(&d); }},
      {x2::kX2GUIEventInterfaceName, [](X2Camera& d) -> void* { return static_cast<X2GUIEventInterface*>(&d); }},
      {x2::kSubframeInterfaceName, [](X2Camera& d) -> void* { return static_cast<SubframeInterface*>(&d); }},
      {x2::kNoShutterInterfaceName, [](X2Camera& d) -> void* { return static_cast<NoShutterInterface*>(&d); }},
      {x2::kPixelSizeInterfaceName, [](X2Camera& d) -> void* { return static_cast<PixelSizeInterface*>(&d); }},
      {x2::kFilterWheelMoveToInterfaceName, [](X2Camera& d) -> void* { return static_cast<FilterWheelMoveToInterface*>(&d); }},
      {x2::kExtendedCameraInterfaceName, [](X2Camera& d) -> void* { return static_cast<ExtendedCameraInterface*>(&d); }},
      {x2::kAddFITSKeyInterfaceName, [](X2Camera& d) -> void* { return static_cast<AddFITSKeyInterface*>(&d); }},
      {"X2.SubframeInterface/1.0 ", nullptr},
      {"X2.SubframeInterface/1.", nullptr},
      {"X2.CameraDriverInterface/1.0", nullptr},
      {"X2.DriverRootInterface/1.0", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  // Its address can't be that of an interface, so a pointer left alone differs from both an answer
  // and a null written by the driver.
  int sentinel = 0;
  for (const Abstraction& row : rows) {
    void* out = &sentinel;
    EXPECT_EQ(driver.queryAbstraction(row.name, &out), 0);
    // The message replaces a null name, since a null C string must not be streamed.
    EXPECT_EQ(out, row.expected ? row.expected(driver) : &sentinel) << (row.name ? row.name : "(null)");
  }
}

TEST_F(X2Test, DeletingALinkedDriverClosesTheCameraBeforeDeletingEachServiceOnce) {
  X2Camera& driver = linked_driver();
  std::vector<int> closes_at_deletion;
  // Runs at each service deletion and notes how many closes have happened by then. Seven ones mean
  // that the camera was closed before the first service went away and was not closed again later.
  probe.set_deletion_observer([&](Service) { closes_at_deletion.push_back(api.count("CloseZORVEX")); });
  // Removes what building and linking logged, so that the comparison below covers destruction
  // alone and fixes its order.
  probe.clear_log();
  destroy(driver);
  EXPECT_EQ(closes_at_deletion, std::vector<int>(7, 1));
  for (Service s : {kSerXService, kFacadeService, kSleeperService, kIniService, kLoggerService, kMutexService,
                    kTickCountService})
    EXPECT_EQ(probe.deletions(s), 1) << service_name(s);
  EXPECT_EQ(probe.log(), (std::vector<std::string>{"delete serx", "delete facade", "delete sleeper", "delete ini",
                                                   "delete logger", "delete mutex", "delete tickcount"}));
}

// Services are given up whether or not a camera was open, and the mutex is the one checked here.
TEST_F(X2Test, DeletingAnUnlinkedDriverClosesNothing) {
  X2Camera& driver = make_driver();
  destroy(driver);
  EXPECT_EQ(api.count("CloseZORVEX"), 0);
  EXPECT_EQ(probe.deletions(kMutexService), 1);
}

TEST_F(X2Test, ADriverWithoutServicesWorksWithoutThem) {
  // Slot '1' never equals the requested position 2, so the move runs through its full number of
  // reads.
  api.script.wheel_after = {.result = 0, .slot = '1'};
  X2Camera& driver = make_driver(0, 0);
  EXPECT_EQ(driver.execModalSettingsDialog(), 211);
  EXPECT_EQ(link(driver), 225);
  EXPECT_EQ(driver.startFilterWheelMoveTo(2), 206);  // ten reads, no sleeper to wait with
  EXPECT_EQ(api.count("GetZORVEXCFWStatus"), 10);
  int count = 0;
  EXPECT_EQ(driver.CCGetNumBins(0, 0, count), 0);
  destroy(driver);
}

// The out values start different from what is expected, has_shutter as true and range as 0, so the
// driver must really write them.
TEST_F(X2Test, IdentityAndConstantOperations) {
  X2Camera& driver = make_driver();
  EXPECT_EQ(driver.deviceType(), 3);
  EXPECT_EQ(driver.cameraId(), 10000);
  driver.setCameraId(4);
  EXPECT_EQ(driver.cameraId(), 4);
  EXPECT_EQ(driver.firstReservedConstant(), 6);
  EXPECT_EQ(driver.lastReservedConstant(), 6);
  EXPECT_EQ(driver.readoutMode(), 1);
  EXPECT_EQ(driver.CCSettings(0, 0), 11000);
  char path[16] = {};
  EXPECT_EQ(driver.pathTo_rm_FitsOnDisk(path, sizeof path), 215);
  bool has_shutter = true;
  EXPECT_EQ(driver.CCHasShutter(has_shutter), 0);
  EXPECT_FALSE(has_shutter);
  unsigned long range = 0;
  EXPECT_EQ(driver.CCGetFullDynamicRange(0, 0, range), 0);
  EXPECT_EQ(range, 65535u);
  EXPECT_FALSE(driver.isLinked());
  // This only changes the flag. The path call then answers 0 instead of 215, although no camera
  // was opened, as the call list at the end confirms: it holds just the three calls from building
  // the driver.
  driver.setLinked(true);
  EXPECT_TRUE(driver.isLinked());
  EXPECT_EQ(driver.pathTo_rm_FitsOnDisk(path, sizeof path), 0);
  driver.setLinked(false);
  EXPECT_EQ(api.calls(), (std::vector<std::string>{"InitZORVEXResource()", "ScanZORVEX()", "GetZORVEXId(0)"}));
}

}  // namespace
}  // namespace zv::test
