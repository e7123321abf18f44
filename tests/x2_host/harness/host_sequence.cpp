/*
 * Drives the plug-in module through the calls a host makes, against two simulated cameras, and
 * judges it by the requests on the wire, the log and the host's own buffers. SetUp prepares the
 * module's controls before the host loads the plug-in, and the steps then act on the driver passed
 * to them. Steps that check the wire clear a camera's trace, make their call and search the trace
 * afterwards. The exposure, cooler, relay and wheel steps need a linked driver, and
 * query_temperature expects the status that regulate_and_query has set.
 */
#include "host_sequence.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "binned_pattern.h"
#include "support/wait_until.h"

namespace zv::test {
namespace {

constexpr int kCamera = 0, kCcd = 0;
constexpr uint8_t kStream = 0xD0, kFpga = 0xB9, kCoolerMode = 0xF4, kCoolerTarget = 0xF3, kGuide = 0xC0,
                  kWheelOrder = 0xC1, kWheelAnswer = 0xC3;
// Matched as a substring of the captured log, both to count closes and to find their place.
constexpr const char* kCloseLine = "ZORVEX|ZORVEX|CloseZORVEX|index";

// The search resumes one character after a match, so overlapping matches would count separately.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads a little-endian sample: bytes 0x34, 0x12 give 0x1234. Both offset and offset + 1 must lie
// inside the buffer.
uint16_t sample_at(const std::vector<uint8_t>& buffer, size_t offset) {
  return static_cast<uint16_t>(buffer[offset] | buffer[offset + 1] << 8);
}

}  // namespace

void HostSequence::SetUp() {
  controls_ = load_module_controls(ZORVEX_X2_TEST_MODULE);
  // A failed assertion here ends SetUp, and GoogleTest then skips the test body but still runs
  // TearDown, which therefore has to cope with empty controls.
  ASSERT_NE(controls_.attach_camera, nullptr);
  // The module's camera stands in for the product's own class before the first driver starts the
  // library.
  ASSERT_EQ(controls_.serve_test_camera(), 0);
  host_ = std::make_unique<PluginHost>(load_plugin(ZORVEX_X2_TEST_MODULE));
  // A 5 s exposure takes a quarter of a second.
  controls_.set_clock_scale(20);
  controls_.capture_log(1);
  ASSERT_EQ(controls_.attach_camera(kFirst), 0);
  ASSERT_EQ(controls_.attach_camera(kSecond), 0);
}

void HostSequence::TearDown() {
  // The host goes first, while the log is still being captured.
  host_.reset();  // ends with ZORVEXQuit
  if (controls_.capture_log != nullptr) controls_.capture_log(0);
}

// The result covers what was traced since the last clear_request_trace for this serial, so a step
// clears the trace before the action it judges.
std::vector<WireRequest> HostSequence::trace(const char* serial) const {
  return parse_wire_trace(read_text(controls_.request_trace, serial));
}

// Runs the settings dialog to its end and returns the state it left. A negative index only lets
// the dialog's timer run and leaves without choosing a camera or pressing OK; otherwise the camera
// and gain are set and OK is pressed.
std::shared_ptr<DialogState> HostSequence::settings_dialog(HostDriver& driver, int index, int gain) {
  DialogScript script;
  script.user = [index, gain](DialogSession& session) {
    session.timer();
    if (index < 0) return;
    session.control("comboBoxCamera").current_index = index;
    session.control("spinBoxGain").properties["value"] = gain;
    session.choose_ok(true);
  };
  // The script has to be queued first, because the modal call below does not return until the
  // dialog is over.
  driver.probe->queue_dialog(std::move(script));
  EXPECT_EQ(driver.settings->execModalSettingsDialog(), 0);
  const auto dialogs = driver.probe->dialogs();
  EXPECT_FALSE(dialogs.empty());
  // With no dialog recorded the expectation above has already failed; an empty state spares the
  // caller a null pointer.
  return dialogs.empty() ? std::make_shared<DialogState>() : dialogs.back();
}

void HostSequence::link(HostDriver& driver, const char* serial) {
  controls_.clear_request_trace(serial);
  int found_camera = -1, found_wheel = -1;
  ASSERT_EQ(driver.camera->CCEstablishLink(0, kCcd, 0, found_camera, 0, found_wheel), 0);
  EXPECT_TRUE(driver.camera->isLinked());

  // KITEBASE's start-up: the stream, unity digital gain, then the cooler off.
  const std::vector<WireRequest> wire = trace(serial);
  // The position of the stream request is the starting point for the searches below, so a matching
  // request sent earlier does not count.
  const auto stream = find_out(wire, kStream, {1});
  ASSERT_TRUE(stream) << read_text(controls_.request_trace, serial);
  // Registers 18 to 21 must each be written with 64 somewhere after the stream request. Their
  // order among themselves is free, and other values written to them are ignored.
  for (uint16_t reg = 18; reg <= 21; ++reg) {
    bool unity = false;
    for (size_t i = *stream; i < wire.size(); ++i)
      unity = unity || (wire[i].request == kFpga && wire[i].index == reg && wire[i].value == 64);
    EXPECT_TRUE(unity) << "register " << reg;
  }
  // Checked against the stream request alone, not against the gain writes.
  EXPECT_TRUE(find_out(wire, kCoolerMode, {0, 0}, *stream));

  int bins = 0;
  ASSERT_EQ(driver.camera->CCGetNumBins(kCamera, kCcd, bins), 0);
  std::vector<long> sizes;
  for (int i = 0; i < bins; ++i) {
    long x = 0, y = 0;
    EXPECT_EQ(driver.camera->CCGetBinSizeFromIndex(kCamera, kCcd, i, x, y), 0);
    EXPECT_EQ(x, y);
    sizes.push_back(x);
  }
  // The order matters as well as the values: index 0 is bin 1, index 1 is bin 2 and index 2 is bin
  // 4.
  EXPECT_EQ(sizes, (std::vector<long>{1, 2, 4}));
  int width = 0, height = 0, reserved = 0;
  ASSERT_EQ(driver.camera->CCGetChipSize(kCamera, kCcd, kBin, kBin, false, width, height, reserved), 0);
  EXPECT_EQ(width, 320 / kBin);
  EXPECT_EQ(height, 240 / kBin);
}

void HostSequence::expose_and_read(HostDriver& driver, const char* serial, int width, int height, double seconds) {
  // KITEBASE sends the camera no window: the sensor is read from its origin at bins x the request,
  // which the test camera rounds up to multiples of 4.
  const auto round_up_4 = [](int v) { return static_cast<uint32_t>((v + 3) / 4 * 4); };
  // The geometry is in sensor pixels, so the binned size is rounded first and multiplied
  // afterwards: a width of 101 becomes 104 times kBin.
  ASSERT_EQ(controls_.set_stream_geometry(serial, kBin * round_up_4(width), kBin * round_up_4(height)), 0);
  // kLeft and kTop are passed on as a host would, but the pattern below is still compared from the
  // sensor's origin.
  ASSERT_EQ(driver.subframe->CCSetBinnedSubFrame3(kCamera, kCcd, kLeft, kTop, width, height), 0);
  // The last frame the camera sent before the start may be the one delivered: where the host had
  // not yet completed its transfer when the begin emptied the queue, it is a whole frame after it.
  const uint64_t sent_before = controls_.next_frame_number(serial);
  // Goes back one frame, so 7 sent gives 6 as the first candidate. The test for zero keeps the
  // unsigned subtraction from wrapping.
  const uint64_t first = sent_before > 0 ? sent_before - 1 : 0;
  // Taken before the start call, so the time that call needs can only lengthen the measured
  // exposure.
  const int64_t started_us = controls_.library_time_us();
  ASSERT_EQ(driver.camera->CCStartExposure(kCamera, kCcd, seconds, true, 1, 0, 0), 0);
  bool complete = false;
  unsigned status = 0;
  // The lambda returns a bool, so it uses EXPECT_EQ; an ASSERT inside it would need a void return.
  ASSERT_TRUE(wait_until(
      [&] {
        EXPECT_EQ(driver.camera->CCIsExposureComplete(kCamera, kCcd, complete, status), 0);
        return complete;
      },
      std::chrono::seconds(20)));
  EXPECT_GE(controls_.library_time_us() - started_us, seconds * 1e6) << "complete before the exposure's end";
  ASSERT_EQ(driver.camera->CCEndExposure(kCamera, kCcd, false, false), 0);

  constexpr size_t kGuard = 64;
  constexpr uint8_t kUntouched = 0xA5;
  // The row length includes 24 bytes of padding: 100 pixels take 200 bytes and the next row starts
  // at 224. A readout that packs its rows would put row 1 in the wrong place.
  const size_t rows = static_cast<size_t>(height), row_bytes = 2 * static_cast<size_t>(width),
               mem_width = row_bytes + 24;
  std::vector<uint8_t> buffer(kGuard + rows * mem_width + kGuard, kUntouched);
  ASSERT_EQ(driver.camera->CCReadoutImage(kCamera, kCcd, width, height, static_cast<int>(mem_width),
                                          buffer.data() + kGuard),
            0);

  const auto matches = [&](uint64_t n) {
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < static_cast<uint32_t>(width); ++c)
        if (sample_at(buffer, kGuard + r * mem_width + 2 * c) != binned_pattern(c, r, kBin, n)) return false;
    return true;
  };
  // The delivered frame is that one or one the camera began after the start, and it has begun to
  // send it by now; its number is in the pattern.
  const uint64_t sent = controls_.next_frame_number(serial);
  // The next frame number is an exclusive bound. The loop stops at the first match, so found ends
  // as 0 or 1, and 0 means the buffer equals no candidate frame in full.
  int found = 0;
  for (uint64_t n = first; n < sent && found == 0; ++n) found += matches(n) ? 1 : 0;
  EXPECT_EQ(found, 1) << "no frame of the " << sent - first << " from the last before the start matches the pattern";

  const auto untouched = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (buffer[i] != kUntouched) return false;
    return true;
  };
  EXPECT_TRUE(untouched(0, kGuard));
  EXPECT_TRUE(untouched(buffer.size() - kGuard, buffer.size()));
  // The padding of row r runs from the end of its pixels to the start of row r + 1, the last row
  // included.
  for (size_t r = 0; r < rows; ++r)
    EXPECT_TRUE(untouched(kGuard + r * mem_width + row_bytes, kGuard + (r + 1) * mem_width)) << "row " << r;
}

void HostSequence::regulate_and_query(HostDriver& driver, const char* serial) {
  controls_.clear_request_trace(serial);
  ASSERT_EQ(driver.camera->CCRegulateTemp(true, -10.0), 0);
  const std::vector<WireRequest> wire = trace(serial);
  const auto automatic = find_out(wire, kCoolerMode, {1, 0});
  ASSERT_TRUE(automatic) << read_text(controls_.request_trace, serial);
  // Searched from the mode request on, so the target has to follow the switch to automatic.
  EXPECT_TRUE(find_out(wire, kCoolerTarget, {1, 0, 107}, *automatic));
  ASSERT_EQ(controls_.hold_cooler_status(serial, -15.5, 80), 0);
  query_temperature(driver);
}

// The expected values are those regulate_and_query holds in the simulated camera. The raw 80 is on
// a scale where 255 is 100 percent, so it reads as about 31.37; -15.5 is exact in binary and can
// be compared directly.
void HostSequence::query_temperature(HostDriver& driver) {
  double celsius = 0, percent = 0, set_point = 0;
  bool enabled = false;
  char text[64] = {};
  ASSERT_EQ(driver.camera->CCQueryTemperature(celsius, percent, text, sizeof text, enabled, set_point), 0);
  EXPECT_EQ(celsius, -15.5);
  EXPECT_NEAR(percent, 80 / 2.55, 1e-9);
}

void HostSequence::pulse_relays(HostDriver& driver, const char* serial) {
  controls_.clear_request_trace(serial);
  // X+ for 50 host units of 10 ms.
  ASSERT_EQ(driver.camera->CCActivateRelays(50, 0, 0, 0, false, false, false), 0);
  const std::vector<WireRequest> guide = requests_of(trace(serial), kGuide);
  // Exactly two requests, a start and an end: one more or one less means the relay was repeated or
  // not released.
  ASSERT_EQ(guide.size(), 2u) << read_text(controls_.request_trace, serial);
  EXPECT_EQ(guide[0].index, 0x80);
  EXPECT_EQ(guide[0].data, std::vector<uint8_t>{0x40});
  EXPECT_EQ(guide[1].index, 0x80);
  EXPECT_EQ(guide[1].data, std::vector<uint8_t>{0x41});
  // Whole milliseconds, rounded down, so a hold of 499.9 ms counts as 499 and fails the lower
  // bound.
  const int64_t held_ms = (guide[1].time_us - guide[0].time_us) / 1000;
  EXPECT_GE(held_ms, 500);
  // A loaded machine wakes late (2 s seen beside a full build); what matters is that the hold ends
  // nowhere near a held relay's.
  EXPECT_LT(held_ms, 5000) << "held far past the 500 ms asked";
}

void HostSequence::move_wheel(HostDriver& driver, const char* serial) {
  struct Case {
    const char* name;
    int travel;  // of the simulated wheel
    int result;
    size_t status_reads;
    std::optional<std::vector<int>> sleeps;
  };
  // The wheel starts at '1' and is sent to '3'. Arriving takes three status reads with a 1000 ms
  // sleep between them, hence two sleeps; the move that does not arrive ends with 206 after ten
  // reads, and its sleeps are not compared.
  const Case cases[] = {
      {"'1', '2', '3' over successive polls", 1, 0, 3, std::vector<int>{1000, 1000}},
      {"never arriving", 2, 206, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(controls_.set_filter_wheel(serial, '1', c.travel), 0);
    controls_.clear_request_trace(serial);
    // The probe's list of sleeps grows over the whole test, so the length before the move marks
    // where this case's own sleeps begin.
    const size_t slept_before = driver.probe->sleeps().size();
    EXPECT_EQ(driver.wheel->startFilterWheelMoveTo(3), c.result);
    const std::vector<WireRequest> wire = trace(serial);
    const auto order = find_out(wire, kWheelOrder, {'3'});
    ASSERT_TRUE(order) << read_text(controls_.request_trace, serial);
    size_t status_reads = 0;
    for (size_t i = *order; i < wire.size(); ++i) status_reads += wire[i].in && wire[i].request == kWheelAnswer;
    EXPECT_EQ(status_reads, c.status_reads);
    const std::vector<int> sleeps = driver.probe->sleeps();
    if (c.sleeps) {
      EXPECT_EQ(std::vector<int>(sleeps.begin() + static_cast<long>(slept_before), sleeps.end()), *c.sleeps);
    }
  }
  bool complete = false;
  // Asked after the case that did not arrive, so a failed move also has to leave the wheel
  // reported as complete.
  EXPECT_EQ(driver.wheel->isCompleteFilterWheelMoveTo(complete), 0);
  EXPECT_TRUE(complete);
}

void HostSequence::disconnect(HostDriver& driver, const char* serial) {
  controls_.clear_request_trace(serial);
  const std::string before = log();
  ASSERT_EQ(driver.camera->CCDisconnect(true), 0);
  EXPECT_FALSE(driver.camera->isLinked());
  EXPECT_TRUE(find_out(trace(serial), kCoolerMode, {0, 0})) << read_text(controls_.request_trace, serial);
  // Keeps just the log text added by the disconnect, which assumes the captured log is appended to
  // and not cleared in between.
  const std::string after = log().substr(before.size());
  const size_t cancel = after.find("|KITECOOLX2TEST|CancelExposingAndReadout|");
  const size_t close = after.find(kCloseLine);
  EXPECT_NE(cancel, std::string::npos) << after;
  // Needed beside the order check: a missing close line gives npos, the largest value, and the
  // comparison below would pass.
  EXPECT_NE(close, std::string::npos) << after;
  EXPECT_LT(cancel, close);
}

void HostSequence::delete_drivers(HostDriver& disconnected, HostDriver& linked) {
  for (HostDriver* driver : {&disconnected, &linked}) {
    std::vector<size_t> closes_at_deletion;
    // Notes how many closes the log holds at the moment a service is deleted, which shows whether
    // the camera was closed before the driver let go of its services.
    driver->probe->set_deletion_observer([&](Service) { closes_at_deletion.push_back(occurrences(log(), kCloseLine)); });
    const size_t closes_before = occurrences(log(), kCloseLine);
    // Read before the driver is destroyed, since it cannot be asked afterwards.
    const bool was_linked = driver->camera->isLinked();
    host_->destroy(*driver);
    // The observer refers to a vector local to this pass of the loop, so it is removed before that
    // vector goes away.
    driver->probe->set_deletion_observer(nullptr);
    const size_t expected = closes_before + (was_linked ? 1 : 0);
    // One entry per service, all with the same count. With 3 closes before, a linked driver must
    // show 4 at its very first deletion, while a disconnected one stays at 3.
    EXPECT_EQ(closes_at_deletion, std::vector<size_t>(std::size(kServices), expected));
    expect_services_deleted_once(*driver->probe);
  }
}

}  // namespace zv::test
