// A live window moved at the same size on a camera whose frames are smaller than one bulk transfer
// (PAPAYA at 8 bits), through the exports: with frames of the old place queued in the library and
// one of them in the transfer the camera is filling as the move comes, the next live frame after
// the move shows the new place.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "family/simulated_models.h"
#include "sdk/library_lifecycle.h"
#include "sim/lowlevel_camera.h"
#include "sim/stream_engine.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "support/held_stream.h"
#include "support/left_edge_rows.h"
#include "support/scan_rig.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace {

using zv::test::HeldStream;

class LiveSmallFrameMove : public zv::test::ClockTest {
 protected:
  // A window at the left edge, where a frame tells its own number (support/left_edge_rows.h).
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
    for (const uint32_t y : rows)
      if (zv::test::ShowsSensorRows(camera(), frame_.data(), kWidth, kHeight, y)) return y;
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
