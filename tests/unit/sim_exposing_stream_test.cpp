// A camera's stream whose next frame is exposed while one is sent: a change of format reaches the
// frame after the one exposing at the change; without the overlap, the next frame to begin.
#include "sim/exposing_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/stream_engine.h"

namespace {

using zv::sim::ExposingStream;
using zv::sim::FrameFormat;
using zv::sim::StreamEngine;

constexpr FrameFormat kNarrow{.width = 8, .height = 4};
constexpr FrameFormat kWide{.width = 16, .height = 4};

TEST(ExposingStream, AChangeReachesTheFrameAfterTheOneExposing) {
  struct Case {
    const char* name;
    bool overlap;
    int change_after;  // frames sent before the change; -1: before the stream starts
    std::vector<uint32_t> widths;  // of the frames sent
  };
  const Case cases[] = {
      {"each frame exposed as it begins", false, 1, {8, 16, 16}},
      {"the frame exposing keeps its format", true, 1, {8, 8, 16}},
      {"no exposure runs before the start", true, -1, {16, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zv::sim::Framing framing;
    framing.end_block = {0xAA, 0x11};
    auto engine = std::make_shared<StreamEngine>(kNarrow, framing);
    auto stream = ExposingStream::create(engine);
    stream->set_overlap(c.overlap);
    stream->set_format(kNarrow);
    if (c.change_after < 0) stream->set_format(kWide);
    stream->start();
    std::vector<uint32_t> widths;
    for (int n = 0; n < static_cast<int>(c.widths.size()); ++n) {
      if (n == c.change_after) stream->set_format(kWide);
      uint8_t frame[128] = {};
      const auto chunk = stream->fill(frame, sizeof frame);  // a small frame is one transfer
      ASSERT_TRUE(chunk.ready);
      widths.push_back(static_cast<uint32_t>((chunk.length - 2) / 4));
    }
    EXPECT_EQ(widths, c.widths);
  }
}

}  // namespace
