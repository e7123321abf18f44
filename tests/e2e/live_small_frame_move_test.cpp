// A live window moved at the same size on a camera whose frames are smaller than one bulk transfer
// (PAPAYA at 8 bits), through the exports: with frames of the old place queued in the library and
// one of them in the transfer the camera is filling as the move comes, the next live frame after
// the move shows the new place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

#include "family/simulated_models.h"
#include "sdk/library_lifecycle.h"
#include "sim/lowlevel_camera.h"
#include "sim/pipe_source.h"
#include "sim/stream_engine.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

// The camera's stream as the host reads it, where the test may hold one device transfer on its
// way: its bytes are taken from the camera (the frame they carry is begun, of the place set then)
// and reach the host only once the test lets them go, as a transfer the camera was still filling.
class HeldStream final : public zv::sim::PipeSource {
 public:
  explicit HeldStream(zv::sim::StreamEngine& camera) : camera_(camera) {}

  Chunk fill(uint8_t* dst, size_t max) override {
    const Chunk chunk = camera_.fill(dst, max);
    std::unique_lock lock(mutex_);
    if (!chunk.ready || !hold_next_) return chunk;
    hold_next_ = false;
    held_ = true;
    changed_.notify_all();
    // Bounded: a test that fails before it lets go must not hang the camera.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !held_; });
    held_ = false;
    return chunk;
  }
  // The next transfer that carries bytes waits; true once it waits.
  bool hold_next() {
    std::unique_lock lock(mutex_);
    hold_next_ = true;
    return changed_.wait_for(lock, zv::test::scaled_bound(zv::test::kMustHappenBound), [&] { return held_; });
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  zv::sim::StreamEngine& camera_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_next_ = false, held_ = false;
};

class LiveSmallFrameMove : public zv::test::ClockTest {
 protected:
  // A window at the left edge: the frame's first four bytes are the camera's frame number, which
  // tells the samples of the frame (the 8-bit pattern alone does not tell a place from a frame).
  static constexpr uint32_t kWidth = 400, kHeight = 280;  // 1624 x 280 bytes a frame, under 512 KiB

  void SetUp() override {
    set_scale(10);
    device_ = zv::test::plug_simulated_model(rig_, "PAPAYA", {});
    ASSERT_NE(device_, nullptr);
    // The camera takes the stream mode as it initialises.
    handle_ = zv::test::open_only_camera(ScanZORVEXInside, 1);
    ASSERT_NE(handle_, 0u);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 150000), ZORVEX_SUCCESS);
    frame_ = zv::test::FrameBuffer(GetZORVEXMemLength(handle_));
    stream_ = std::make_shared<HeldStream>(camera().usb3().stream());
    for (const zv::usb::EndpointInfo& e : device_->endpoints())
      if (e.is_in() && e.type == zv::usb::EndpointType::Bulk) device_->set_in_source(e.address, stream_);
  }
  void TearDown() override {
    stream_->let_go();
    if (handle_ != 0) CloseZORVEX(handle_);
    ClockTest::TearDown();
  }
  zv::sim::LowLevelCamera& camera() const { return static_cast<zv::sim::LowLevelCamera&>(*device_->model()); }
  uint64_t sent() const { return camera().usb3().stream().next_frame_number(); }

  bool Move(uint32_t y) { return SetZORVEXResolution(handle_, 0, y, kWidth, kHeight) == ZORVEX_SUCCESS; }
  uint32_t Live() {
    uint32_t w = 0, h = 0, bpp = 0, channels = 0;
    const uint32_t r = GetZORVEXLiveFrame(handle_, &w, &h, &bpp, &channels, frame_.data());
    if (r == ZORVEX_SUCCESS) {
      EXPECT_EQ(w, kWidth);
      EXPECT_EQ(h, kHeight);
      EXPECT_EQ(bpp, 8u);
    }
    return r;
  }
  bool NextLive() {
    return zv::test::wait_until([&] { return Live() == ZORVEX_SUCCESS; });
  }
  // The first sensor row the delivered frame shows, among `rows`; none when it shows none of them.
  std::optional<uint32_t> RowShown(std::initializer_list<uint32_t> rows) const {
    const uint32_t number = uint32_t{frame_[0]} << 24 | uint32_t{frame_[1]} << 16 | uint32_t{frame_[2]} << 8 | frame_[3];
    for (const uint32_t y : rows) {
      bool shown = true;
      for (uint32_t j = 1; j < kHeight && shown; j += 31)
        for (uint32_t i = 0; i < kWidth && shown; ++i)
          shown = frame_[size_t{j} * kWidth + i] == camera().sensor_value(i, y + j, number, 8);
      if (shown) return y;
    }
    return std::nullopt;
  }

  zv::test::ScanRig rig_;
  std::shared_ptr<zv::sim::SimDevice> device_;
  std::shared_ptr<HeldStream> stream_;
  uint64_t handle_ = 0;
  zv::test::FrameBuffer frame_;
};

TEST_F(LiveSmallFrameMove, TheNextLiveFrameAfterAMoveShowsTheNewPlace) {
  constexpr uint32_t kUp = 32, kDown = 72;
  ASSERT_TRUE(Move(kUp));
  ASSERT_EQ(BeginZORVEXLive(handle_), ZORVEX_SUCCESS);
  ASSERT_TRUE(NextLive());
  EXPECT_EQ(RowShown({kUp, kDown}), std::optional<uint32_t>(kUp)) << "the first live frame";
  for (int move = 0; move < 4; ++move) {
    const uint32_t from = move % 2 == 0 ? kUp : kDown, to = move % 2 == 0 ? kDown : kUp;
    // Frames of the place queue in the library, and the camera goes on sending: the next one stays
    // in the transfer it fills until after the move and the live read that follows it.
    const uint64_t queued = sent() + 2;
    ASSERT_TRUE(zv::test::wait_until([&] { return sent() >= queued; })) << "the camera stopped sending";
    ASSERT_TRUE(stream_->hold_next()) << "no transfer on its way";
    ASSERT_TRUE(Move(to));
    const uint32_t during = Live();
    stream_->let_go();
    if (during != ZORVEX_SUCCESS) {
      ASSERT_TRUE(NextLive()) << "move " << move;
    }
    const std::optional<uint32_t> shown = RowShown({from, to});
    EXPECT_EQ(shown, std::optional<uint32_t>(to))
        << "move " << move << " from row " << from << " to " << to << ": the frame shows "
        << (shown ? (*shown == from ? "the old place" : "another place") : "no place the test knows");
  }
  EXPECT_EQ(StopZORVEXLive(handle_), ZORVEX_SUCCESS);
}

}  // namespace
