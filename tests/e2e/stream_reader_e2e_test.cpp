// The stream reader over the bulk ring and the vendor-kit endpoint, against a simulated camera:
// frames end to end, the reader's lifecycle, ring recovery, single transfers, and the release
// of a record whose camera streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/usb/cyapi.h"
#include "platform/usb/host_controls.h"
#include "platform/usb/winusb.h"
#include "platform/win32/hooks.h"
#include "sdk/device_table.h"
#include "sdk/stream_wrappers.h"
#include "sim/faults.h"
#include "sim/series_framing.h"
#include "sim/sim_device.h"
#include "sim/stream_engine.h"
#include "support/fake_camera.h"
#include "support/frame_pattern.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/wait_until.h"

namespace {

using zv::sim::FrameFormat;
using zv::test::wait_until;

constexpr uint8_t kBulkIn = 0x82;

std::atomic<int> g_disconnects{0};

// A camera whose memory length is set by the test and whose deletion is seen.
class StreamCamera : public zv::test::TestCamera {
 public:
  StreamCamera(uint32_t chipMemory, std::atomic<bool>* destroyed) : chipMemory_(chipMemory), destroyed_(destroyed) {}
  ~StreamCamera() override { *destroyed_ = true; }
  uint32_t GetChipMemoryLength() override { return chipMemory_; }
  int32_t DisConnectCamera(uint64_t handle) override {
    ++g_disconnects;
    return TestCamera::DisConnectCamera(handle);
  }

 private:
  uint32_t chipMemory_;
  std::atomic<bool>* destroyed_;
};

class StreamRecord : public ::testing::Test {
 protected:
  // A vendor-kit camera of this product streaming frames of this format, opened into record 0
  // (release deletes the camera; its stop and close only mark the record closed).
  void Open(uint16_t pid, FrameFormat format) {
    zv::usb::set_wait_ceiling_ms(5000);
    format_ = format;
    framing_ = *zv::sim::SeriesFraming(pid, 0x20);
    device_ = zv::sim::SimDevice::create(zv::sim::DeviceSpec::vendor_kit(pid));
    engine_ = std::make_shared<zv::sim::StreamEngine>(format, framing_);
    engine_->set_frame_interval_ms(2);
    device_->set_in_source(kBulkIn, engine_);
    device_->plug();
    object_ = new CCyUSBDevice();
    ASSERT_TRUE(object_->IsOpen());
    chipMemory_ = (format.width + 100) * (format.height + 100) * 2;
    auto* camera = new StreamCamera(chipMemory_, &destroyed_);
    camera->usbtype = ZORVEX_USBTYPE_CYUSB;
    CyDev& d = cydev[0];
    d.handle = handle_ = HandleOfCyDevice(object_);
    d.vid = 0x1618;
    d.pid = pid;
    zv::SetRecordCamera(0, std::unique_ptr<ZORBASE>(camera));
    d.usbType = ZORVEX_USBTYPE_CYUSB;
    d.port.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
    camera->attach({&d.port, d.vid, d.pid});
    std::snprintf(d.camid, sizeof d.camid, "STREAM-%04X", pid);
    numdev = 1;
    ASSERT_EQ(OpenZORVEX(d.camid), handle_);  // binds the port's ring to the device
  }
  void Start(uint64_t frames = zv::sim::StreamEngine::kEndless) {
    ASSERT_EQ(InitAsyZCamLive(handle_, format_.width, format_.height, format_.bytes_per_pixel * 8u, 0), 0);
    ASSERT_TRUE(BeginAsyZCamLive(handle_));
    engine_->start(frames);
  }
  void TearDown() override {
    if (cydev[0].handle != 0) ReleaseZORVEXResourceOne(0);
    zv::usb::UsbBus::instance().detach_all();
  }

  // Waits for a whole frame: the number of the frame the camera sent that it is byte for byte, or
  // -1 when it is none.
  int64_t NextFrameNumber() {
    std::vector<uint8_t> buffer(chipMemory_);
    const auto length = static_cast<int32_t>(cydev[0].port.frame_len());
    if (!wait_until([&] { return ReadAsyZCamLiveFrame(handle_, buffer.data(), nullptr) == length; })) return -1;
    for (uint64_t n = 0; n < engine_->next_frame_number(); ++n) {
      if (!zv::test::StartsLikeFrame(format_, buffer.data(), n)) continue;
      const auto want = zv::test::DeliveredImage(format_, framing_, n);
      if (std::equal(want.begin(), want.end(), buffer.begin())) return static_cast<int64_t>(n);
    }
    return -1;
  }
  bool NextFrameIsExact() { return NextFrameNumber() >= 0; }
  size_t Pending() { return object_->BulkInEndPt->PendingTransfers(); }

  FrameFormat format_;
  zv::sim::Framing framing_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  std::shared_ptr<zv::sim::StreamEngine> engine_;
  CCyUSBDevice* object_ = nullptr;  // the record's; release deletes it
  uint32_t chipMemory_ = 0;
  std::atomic<bool> destroyed_{false};
  uint64_t handle_ = 0;
};

TEST_F(StreamRecord, FramesArriveByteExactOverTheRing) {
  Open(0xC175, {1000, 600, 2});  // frames of two transfers, image after a lead-in
  Start();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(NextFrameIsExact()) << i;
}

TEST_F(StreamRecord, BeginTwiceRunsOneThreadAndStopWaitsForIt) {
  zv::test::LogCapture log;
  Open(0x0921, {640, 480, 1});
  Start();
  EXPECT_TRUE(BeginAsyZCamLive(handle_));
  EXPECT_TRUE(NextFrameIsExact());
  auto started = log.lines();
  EXPECT_EQ(std::count_if(started.begin(), started.end(),
                          [](const std::string& l) { return l.find("IoThread started") != std::string::npos; }),
            1);
  EXPECT_LE(Pending(), kZUsbTransferCount);  // a second thread would queue a second ring

  StopAsyZCamLive(handle_);
  EXPECT_FALSE(cydev[0].port.thread_running());
  EXPECT_EQ(cydev[0].port.queue().buffer, nullptr);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(cydev[0].port.frame_len(), 0u);
  StopAsyZCamLive(handle_);  // off: nothing
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle_, buffer.data(), nullptr), -1);
}

TEST_F(StreamRecord, BeginStopBeginInQuickSuccession) {
  Open(0x0205, {512, 256, 2});
  Start();
  // Each start of the reader is an init and a begin; the stop comes right after the begin.
  auto restart = [&] {
    StopAsyZCamLive(handle_);
    ASSERT_EQ(InitAsyZCamLive(handle_, 512, 256, 16, 0), 0);
    ASSERT_TRUE(BeginAsyZCamLive(handle_));
  };
  for (int i = 0; i < 20; ++i) {
    restart();
    restart();
    ASSERT_LE(Pending(), kZUsbTransferCount);
  }
  EXPECT_TRUE(NextFrameIsExact());
  EXPECT_LE(Pending(), kZUsbTransferCount);
}

TEST_F(StreamRecord, InitWhileLiveRestartsTheReaderForTheNewFrame) {
  Open(0x0343, {800, 600, 1});
  Start();
  ASSERT_TRUE(NextFrameIsExact());
  format_ = {640, 400, 2};
  engine_->set_format(format_);
  ASSERT_EQ(InitAsyZCamLive(handle_, 640, 400, 16, 0), 0);
  EXPECT_TRUE(cydev[0].port.live());
  EXPECT_EQ(cydev[0].port.frame_len(), 640u * 400 * 2);
  EXPECT_TRUE(NextFrameIsExact());
  EXPECT_TRUE(NextFrameIsExact());
}

TEST_F(StreamRecord, AbortWinsOverACompletedTransferAndIsConsumedOnce) {
  Open(0x0205, {512, 256, 2});
  ZUsbReader* reader = cydev[0].port.reader();
  ASSERT_TRUE(ZUsbBeginReadRawData(reader));
  engine_->start(1);
  ASSERT_TRUE(wait_until([&] { return WaitForSingleObject(reader->transfers[0].overlapped.hEvent, 0) == WAIT_OBJECT_0; }));
  ASSERT_TRUE(ZUsbAbortWait(reader));
  ASSERT_TRUE(AbortTransfer(reader));  // still one signal
  uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(ZUsbWaitForData(reader, &data, &length));
  EXPECT_TRUE(ZUsbWaitForData(reader, &data, &length));
  EXPECT_EQ(length, 512u * 256 * 2 + 4);
  EXPECT_EQ(reader->cur, 0);
  EXPECT_TRUE(ZUsbResumeRawDataRead(reader));
  EXPECT_TRUE(ZUsbStopReadRawData(reader));
  EXPECT_EQ(Pending(), 0u);
}

// A point a thread stops at, once, until released (or for 10 s at most), and the test's wait for it.
class Hold {
 public:
  // Called by the held thread.
  void stop_here() {
    std::unique_lock lock(mutex_);
    if (released_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
  }
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Holds the reader thread where it logs the length of the transfer it took, so that the camera's
// transfers complete while the reader cuts none.
class HeldReader {
 public:
  HeldReader() {
    previous_ = zv::platform::set_debug_sink([this](const char* line) {
      if (std::strstr(line, "IoThread|length") != nullptr) hold_.stop_here();
    });
  }
  ~HeldReader() {
    hold_.release();
    zv::platform::set_debug_sink(previous_);
  }
  bool wait_held() { return hold_.wait_held(); }

 private:
  zv::platform::DebugSink previous_;
  Hold hold_;
};

// What the camera sent before the frames were discarded is no frame after it, though the reader
// cuts it only afterwards: the transfer it had taken and the ones the ring had collected.
TEST_F(StreamRecord, TransfersCompletedBeforeADiscardAreDropped) {
  Open(0x0205, {512, 256, 2});  // a frame a transfer
  ASSERT_EQ(InitAsyZCamLive(handle_, format_.width, format_.height, 16, 0), 0);
  ASSERT_TRUE(BeginAsyZCamLive(handle_));
  ZUsbReader* reader = cydev[0].port.reader();
  const auto completed = [&] {
    return std::count_if(reader->transfers, reader->transfers + kZUsbTransferCount, [](const ZUsbTransfer& t) {
      return WaitForSingleObject(t.overlapped.hEvent, 0) == WAIT_OBJECT_0;
    });
  };
  {
    HeldReader held;
    engine_->start(3);
    ASSERT_TRUE(held.wait_held());
    // The frame the reader holds, and two more the ring collected.
    ASSERT_TRUE(wait_until([&] { return completed() == 2; })) << completed();
    cydev[0].port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);
  }
  // The reader has cut what it held and what the ring had, and queued their reads again.
  ASSERT_TRUE(wait_until([&] { return completed() == 0 && engine_->frames_sent() == 3; }));
  std::vector<uint8_t> buffer(chipMemory_);
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle_, buffer.data(), nullptr), -1);
  engine_->start();
  EXPECT_TRUE(NextFrameIsExact());
}

// Holds the port's reader thread the `nth` time it reaches `step`. It goes with the reader stopped,
// so that no reader is left inside it.
class ReaderHold final : public zv::StreamPort::ReaderProbe {
 public:
  ReaderHold(zv::StreamPort& port, zv::StreamPort::ReaderStep step, int nth) : port_(port), step_(step), nth_(nth) {
    port_.set_reader_probe(this);
  }
  ~ReaderHold() {
    hold_.release();
    port_.set_reader_probe(nullptr);
    port_.stop();
  }
  void at(zv::StreamPort::ReaderStep step) override {
    if (step == step_ && seen_.fetch_add(1) + 1 == nth_) hold_.stop_here();
  }
  bool wait_held() { return hold_.wait_held(); }
  void release() { hold_.release(); }

 private:
  zv::StreamPort& port_;
  const zv::StreamPort::ReaderStep step_;
  const int nth_;
  std::atomic<int> seen_{0};
  Hold hold_;
};

// The reader saw a transfer complete and a discard came before it noted the discard count: the
// transfer's bytes, sent before the discard, are in no frame after it.
TEST_F(StreamRecord, ATransferCompletedBeforeTheReaderNotesADiscardIsDropped) {
  Open(0x0205, {512, 256, 2});  // a frame a transfer; the reader hunts through the first
  zv::StreamPort& port = cydev[0].port;
  ReaderHold hold(port, zv::StreamPort::ReaderStep::TransferCompleted, 2);
  Start(2);
  ASSERT_TRUE(hold.wait_held());  // on frame 1, which alone would complete a frame
  port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);
  hold.release();
  engine_->start();
  EXPECT_GE(NextFrameNumber(), 2);
  EXPECT_TRUE(NextFrameIsExact());
}

// A frame the reader committed just before the frames were discarded goes with the queue it was
// in. A stop frees that queue and a restart in another geometry builds a new one, where nothing of
// the old one is left: the frames after the restart are whole.
TEST_F(StreamRecord, AFrameCommittedDuringADiscardLeavesNothingToDropAfterARestart) {
  Open(0x0205, {512, 256, 2});
  zv::StreamPort& port = cydev[0].port;
  ReaderHold hold(port, zv::StreamPort::ReaderStep::FrameCommitted, 1);
  Start(2);
  ASSERT_TRUE(hold.wait_held());
  port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);  // empties the queue with the frame in it
  hold.release();
  StopAsyZCamLive(handle_);  // waits for the reader, past its look at the discard count
  format_ = {400, 200, 2};   // 160000 bytes a frame, against 262144 before
  engine_->set_format(format_);
  Start();
  // Two frames queued, which a place left from the old queue would cut into.
  ASSERT_TRUE(wait_until([&] { return port.queue().GetDataLen() >= 2 * port.frame_len(); }));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(NextFrameIsExact()) << i;
}

// A transfer fails, and while the reader recovers the ring the camera is told to begin a frame (a
// camera that sends one frame a begin): that frame is taken whole, not hunted through as the rest
// of a frame the failure cut.
TEST_F(StreamRecord, ABeginDuringTheRecoveryFromAFailedTransferKeepsItsFrame) {
  zv::test::LogCapture log;
  Open(0x0205, {1000, 600, 2});  // frames of three transfers: a reader that hunts loses one whole
  zv::StreamPort& port = cydev[0].port;
  ReaderHold hold(port, zv::StreamPort::ReaderStep::TransferFailed, 1);
  device_->add_fault(zv::sim::PipeFault{zv::sim::FaultKind::Fail, kBulkIn});  // the ring's first read
  ASSERT_EQ(InitAsyZCamLive(handle_, format_.width, format_.height, 16, 0), 0);
  ASSERT_TRUE(BeginAsyZCamLive(handle_));
  ASSERT_TRUE(hold.wait_held());
  port.discard_frames(zv::StreamPort::StreamAfter::FrameStart);
  hold.release();
  // Past the recovery, which drops a transfer complete then as one that may precede the discard.
  ASSERT_TRUE(wait_until([&] { return log.contains("transfer error"); }));
  engine_->start(1);
  EXPECT_EQ(NextFrameNumber(), 0);
}

struct Recovery {
  uint16_t pid;
  bool deviceReset;
  FrameFormat format = {640, 480, 2};
};

class RingRecovery : public StreamRecord, public ::testing::WithParamInterface<Recovery> {};

TEST_P(RingRecovery, AFailedTransferResetsByProductAndDataFlowsAgain) {
  zv::test::LogCapture log;
  Open(GetParam().pid, GetParam().format);
  Start();
  ASSERT_TRUE(NextFrameIsExact());
  zv::usb::clear_host_event_counts();
  device_->add_fault(zv::sim::PipeFault{zv::sim::FaultKind::Fail, kBulkIn});
  if (GetParam().deviceReset) {
    EXPECT_TRUE(wait_until([&] { return device_->port_resets() == 1; }));
    EXPECT_TRUE(log.contains("ERROR HANDLE TYPE 1"));
    EXPECT_FALSE(log.contains("ZUsbResetPipe"));
  } else {
    // The port aborts its own endpoint, under the camera's pipe lock.
    EXPECT_TRUE(wait_until([&] { return zv::usb::host_counters().endpoint_aborts >= 1; }));
    EXPECT_TRUE(log.contains("ERROR HANDLE TYPE 2"));
    EXPECT_TRUE(log.contains("ZUsbResetPipe"));
    EXPECT_GE(device_->pipe_resets(kBulkIn), 1u);
    EXPECT_EQ(device_->port_resets(), 0u);
  }
  EXPECT_TRUE(NextFrameIsExact());
  EXPECT_TRUE(NextFrameIsExact());
}

INSTANTIATE_TEST_SUITE_P(ByProduct, RingRecovery,
                         ::testing::Values(Recovery{0x0921, true}, Recovery{0x6953, true, {1024, 1000, 2}}, Recovery{0xC175, false},
                                           Recovery{0x0205, false}),
                         [](const auto& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Pid%04X", info.param.pid);
                           return std::string(name);
                         });

// Unplugged under a running stream: the reader logs the loss once and ends, rather than
// hunting for a frame every few milliseconds until it is stopped; the record can then be
// released.
TEST_F(StreamRecord, UnplugUnderAStreamEndsTheReaderWithOneLine) {
  zv::test::LogCapture log;
  Open(0x0205, {512, 256, 2});
  Start();
  ASSERT_TRUE(NextFrameIsExact());
  device_->unplug();
  ASSERT_TRUE(wait_until([&] { return !cydev[0].port.thread_running(); }));
  auto count = [&](const char* text) {
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("the device is gone, the reader ends"), 1);
  EXPECT_EQ(count("hunting for the next frame"), 0);
  StopAsyZCamLive(handle_);
  EXPECT_EQ(ReleaseZORVEXResourceOne(0), 0);
  EXPECT_TRUE(destroyed_);
}

TEST_F(StreamRecord, AFailedSingleTransferIsHandedOutAsZerosAndCounted) {
  Open(0x0343, {1024, 1024, 2});
  engine_->start();
  ZUsbReader* reader = cydev[0].port.reader();
  zv::platform::clear_recorded_cues();
  uint8_t* data = nullptr;
  uint32_t length = 0;

  ASSERT_TRUE(ZUsbBeginReadRawDataSingle(reader, 0x14000));
  ASSERT_TRUE(ZUsbWaitForDataSingle(reader, &data, &length, 0x14000));
  EXPECT_EQ(length, 0x14000u);
  EXPECT_EQ(data[2], zv::sim::pattern16(1, 0, 0) & 0xFF);

  device_->add_fault(zv::sim::PipeFault{zv::sim::FaultKind::Fail, kBulkIn});
  std::fill_n(reader->transfers[0].buffer.get(), kZUsbTransferBytes, 0x77);
  ASSERT_TRUE(ZUsbResumeRawDataReadSingle(reader, 0x100000));  // more than a transfer holds
  EXPECT_TRUE(ZUsbWaitForDataSingle(reader, &data, &length, 0x100000));
  EXPECT_EQ(length, kZUsbTransferBytes);  // cut to the buffer
  EXPECT_TRUE(std::all_of(data, data + length, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(reader->failedSingleTransfers.load(), 1u);
  ASSERT_EQ(zv::platform::beeps().size(), 1u);
  EXPECT_EQ(zv::platform::beeps()[0].frequency, 1000u);
  EXPECT_GE(device_->pipe_resets(kBulkIn), 1u);
  EXPECT_TRUE(ZUsbStopReadRawDataSingle(reader));
}

// A single transfer that waits for an exposure takes its bound from the caller: with nothing
// coming it gives up after that time, not after the default, and hands the packet out as zeros.
TEST_F(StreamRecord, ASingleTransferWaitsAsLongAsItsCallerSays) {
  Open(0x0343, {1024, 1024, 2});  // the camera is not streaming
  zv::StreamPort& port = cydev[0].port;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(port.begin_single(2048));
  const auto since = zv::platform::RealClock::now();
  EXPECT_TRUE(port.wait_single(&data, &length, 2048, 200));
  const double ms = std::chrono::duration<double, std::milli>(zv::platform::RealClock::now() - since).count();
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, kZUsbSingleWaitMs / 2);
  EXPECT_EQ(length, 2048u);
  EXPECT_TRUE(std::all_of(data, data + length, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(port.reader()->failedSingleTransfers.load(), 1u);
  EXPECT_TRUE(port.stop_single());
}

// A reader whose stop failed (its thread held up past the bound) keeps its running mark through
// a new opening of the camera: no second reader is started on the same ring, and once the first
// has left the stream starts again. A frame read meanwhile waits for the re-initialisation that
// is stopping the reader, so it never sees the queue rebuilt.
TEST_F(StreamRecord, AReaderThatDidNotStopIsNeverJoinedByASecond) {
  zv::test::LogCapture log;
  Open(0x0205, {512, 256, 2});
  Start();
  ASSERT_TRUE(NextFrameIsExact());
  CRITICAL_SECTION& pipeLock = cydev[0].camera->pipelock;
  EnterCriticalSection(&pipeLock);  // the ring's recovery resets the pipe under it, so it waits
  device_->add_fault(zv::sim::PipeFault{zv::sim::FaultKind::Fail, kBulkIn});
  ASSERT_TRUE(wait_until([&] { return log.contains("ERROR HANDLE TYPE 2"); }));
  zv::platform::set_time_scale(50);  // the bound of a stop in 100 ms
  log.clear();
  std::thread reinit([&] { EXPECT_EQ(InitAsyZCamLive(handle_, 640, 400, 16, 0), -1); });
  ASSERT_TRUE(wait_until([&] { return log.contains("AbortTransfer"); }));  // it is stopping the reader
  std::vector<uint8_t> buffer(chipMemory_);
  EXPECT_EQ(ReadAsyZCamLiveFrame(handle_, buffer.data(), nullptr), -1);
  EXPECT_TRUE(log.contains("IoThread did not stop"));  // the read came after the whole re-initialisation
  reinit.join();
  EXPECT_FALSE(cydev[0].port.stop());

  // A re-open cannot close what still runs: it refuses, and nothing starts a second reader.
  EXPECT_EQ(OpenZORVEX(cydev[0].camid), 0u);
  EXPECT_TRUE(cydev[0].port.thread_running());
  EXPECT_FALSE(BeginAsyZCamLive(handle_));
  EXPECT_TRUE(log.contains("previous IoThread still running"));
  EXPECT_LE(Pending(), kZUsbTransferCount);

  LeaveCriticalSection(&pipeLock);
  ASSERT_TRUE(wait_until([&] { return !cydev[0].port.thread_running(); }));
  zv::platform::set_time_scale(1);
  EXPECT_EQ(Pending(), 0u);
  ASSERT_EQ(OpenZORVEX(cydev[0].camid), handle_);
  Start();
  EXPECT_TRUE(NextFrameIsExact());
  EXPECT_LE(Pending(), kZUsbTransferCount);
}

TEST(ZUsbReaderValidity, NullReleasedAndUnboundReadersRefuseEverything) {
  ZUsbReader unbound;
  for (ZUsbReader* r : {static_cast<ZUsbReader*>(nullptr), kReleasedZUsb, &unbound}) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(ZUsbBeginReadRawData(r));
    EXPECT_FALSE(ZUsbWaitForData(r, &data, &length));
    EXPECT_FALSE(ZUsbWaitForCompletion(r));
    EXPECT_FALSE(ZUsbFinishData(r, &data, &length));
    EXPECT_FALSE(ZUsbRecoverRing(r));
    EXPECT_FALSE(ZUsbResumeRawDataRead(r));
    EXPECT_FALSE(ZUsbAbortWait(r));
    EXPECT_FALSE(AbortTransfer(r));
    EXPECT_FALSE(ZUsbStopReadRawData(r));
    EXPECT_FALSE(ZUsbBeginReadRawDataSingle(r, 2048));
    EXPECT_FALSE(ZUsbWaitForDataSingle(r, &data, &length, 2048));
    EXPECT_FALSE(ZUsbResumeRawDataReadSingle(r, 2048));
    EXPECT_FALSE(ZUsbStopReadRawDataSingle(r));
  }
  EXPECT_FALSE(ZUsbOpen(nullptr));
}

// Release of the only known camera while it is open and streaming and a frame getter reads
// from it: the camera is closed, the reader stopped and waited for, then the device object
// and the storage go. Run under the sanitizers.
TEST_F(StreamRecord, ReleaseOfAnOpenStreamingCamera) {
  Open(0x0921, {640, 480, 1});
  Start();
  ASSERT_TRUE(NextFrameIsExact());
  const int64_t objects = zv::usb::host_counters().device_objects;
  std::atomic<int> frames{0};
  std::thread getter([&] {
    std::vector<uint8_t> buffer(chipMemory_);
    for (;;) {
      cydev[0].liveReading = true;  // marked before it looks, as the frame reads do
      if (cydev[0].isopen == 0) break;
      if (ReadAsyZCamLiveFrame(handle_, buffer.data(), nullptr) > 0) ++frames;
      cydev[0].liveReading = false;
    }
    cydev[0].liveReading = false;
  });
  ASSERT_TRUE(wait_until([&] { return frames > 2; }));
  EXPECT_EQ(ReleaseZORVEXResourceInside(), 0);
  getter.join();
  EXPECT_EQ(g_disconnects.load(), 1);
  EXPECT_TRUE(destroyed_);
  EXPECT_EQ(zv::usb::host_counters().device_objects, objects - 1);
  EXPECT_EQ(cydev[0].handle, 0u);
  EXPECT_EQ(cydev[0].port.reader(), kReleasedZUsb);
  EXPECT_EQ(cydev[0].port.ring().dev, nullptr);
  EXPECT_FALSE(cydev[0].port.thread_running());
  EXPECT_EQ(numdev.load(), 0u);
  EXPECT_EQ(ZORVEX_handle2index(handle_), -1);
}

// A WinUSB record has its interface freed and its device file closed, whether or not the
// camera is still attached.
TEST(RecordRelease, WinUsbInterfaceAndFileAreClosed) {
  const GUID guid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const bool unplugFirst : {false, true}) {
    auto device = zv::sim::SimDevice::create(zv::sim::DeviceSpec::winusb("HOLLYS", guid));
    device->plug();
    const auto before = zv::usb::host_counters();
    HANDLE file = CreateFileA(device->identity().path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WINUSB_INTERFACE_HANDLE iface = nullptr;
    ASSERT_TRUE(WinUsb_Initialize(file, &iface));
    zv::test::FakeCamera camera;
    camera.usbType = ZORVEX_USBTYPE_WINUSB;
    zv::test::AttachRecord(1, 0, camera, 2, reinterpret_cast<uint64_t>(iface));
    cydev[1].winusbFile = file;
    cydev[1].isopen = 0;
    if (unplugFirst) device->unplug();
    ReleaseZORVEXResourceOne(1);
    const auto after = zv::usb::host_counters();
    EXPECT_EQ(after.interface_handles, before.interface_handles) << unplugFirst;
    EXPECT_EQ(after.device_files, before.device_files) << unplugFirst;
    EXPECT_EQ(cydev[1].handle, 0u);
    zv::usb::UsbBus::instance().detach_all();
  }
}

}  // namespace
