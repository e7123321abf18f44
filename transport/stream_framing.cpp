/*
 * Maps a camera's USB ids to a series, derives the frame layout from it and cuts the bulk stream
 * into raw frames. EndingOf fills all of Framing but frameLen, which the caller sets, for instance
 * from FrameLengthOf, before ParseTransfer runs. ParseTransfer keeps its progress in the caller's
 * Assembly, so one stream needs one Assembly and its transfers in order.
 */
#include "transport/stream_framing.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace zv::stream {
namespace {

// pids refers to an array that lives as long as the static kSeries entry it initialises; a copy of
// the list would not extend that life.
struct SeriesEntry {
  int32_t series;
  std::initializer_list<uint16_t> pids;
};

const SeriesEntry kSeries[] = {
    {200, {0x1623, 0x1621}},
    {201, {0x8311}},
    {202, {0x8323, 0x8321}},
    {203, {0x2951}},
    {204, {0x1671}},
    {205, {0xA815}},
    {206, {0x1633, 0x1631}},
    {207, {0x1651}},
    {208, {0x9001}},
    {299, {0x6953}},
    {355, {0x0921, 0x0951}},
    {359, {0x0941, 0x0931}},
    {900, {0x0175, 0xC175}},
    {910, {0x0179, 0xC179}},
    {920, {0x0225, 0xC225}},
    {931, {0x0186}},
    {933, {0x0205, 0xC401, 0x4201, 0x4041, 0x2021, 0xC551, 0x4203, 0x6061, 0xC601, 0xC412, 0xC414, 0xC269,
           0x0411, 0x0433, 0x0343}},
    {934, {0x0291, 0xC291, 0xC164}},
    {936, {0xC166}},
    {937, {0xC368, 0x5301, 0xC295, 0xC248, 0xC168, 0xC129, 0xC36A}},
    {938, {0xC184}},
};

// USB3 products whose image starts right at the raw frame; the others skip the marker length.
constexpr uint16_t kImageAtStart[] = {0x5301, 0x0205, 0xC551, 0xC166, 0x2021, 0x4041, 0x4203, 0x6061,
                                      0xC601, 0xC412, 0xC414, 0x0411, 0x0433, 0x0343, 0xC36A, 0xC368};

constexpr uint8_t kSensorMarker[] = {0xAA, 0x11, 0xCC, 0xEE};  // series 200-299 and 350-400
constexpr uint8_t kUsb3Marker[] = {0xEE, 0x11, 0xDD, 0x22};    // series 900-999

template <typename Range>
bool Contains(const Range& range, uint16_t pid) {
  return std::ranges::find(range, pid) != std::ranges::end(range);
}

bool IsCcdSeries(int32_t series) { return series >= 200 && series <= 299; }
bool IsSensorSeries(int32_t series) { return IsCcdSeries(series) || (series >= 350 && series <= 400); }
bool IsUsb3Series(int32_t series) { return series >= 900 && series <= 999; }

// Clears all 32 marker bytes first, so a shorter marker leaves no remains of an earlier one;
// frameLen is untouched.
void SetEnding(Framing& framing, const uint8_t* marker, uint32_t markerLen, uint32_t endingLen) {
  std::memset(framing.marker, 0, sizeof framing.marker);
  std::memcpy(framing.marker, marker, markerLen);
  framing.markerLen = markerLen;
  framing.endingLen = endingLen;
  framing.headerLen = 0;
}

}  // namespace

int32_t SeriesOf(uint16_t vid, uint16_t pid) {
  if (vid != kStreamVendor) return kNoSeries;
  for (const SeriesEntry& entry : kSeries)
    if (Contains(entry.pids, pid)) return entry.series;
  return kNoSeries;
}

bool EndingOf(int32_t series, uint32_t usbDriver, Framing& framing) {
  if (IsSensorSeries(series)) {
    // The ending is one byte longer than the marker; ParseTransfer hands that last byte out as
    // endByte.
    SetEnding(framing, kSensorMarker, sizeof kSensorMarker, 5);
    return true;
  }
  if (IsUsb3Series(series) && usbDriver == 1) {
    SetEnding(framing, kUsb3Marker, sizeof kUsb3Marker, 4);
    return true;
  }
  return false;
}

// For 1000 x 1000 at depth 16 this is 2000000 bytes; series 200-299 round it up to four blocks of
// 524288, 2097152.
uint32_t FrameLengthOf(int32_t series, uint32_t x, uint32_t y, uint32_t depth) {
  const uint32_t bytes = ((depth * y) * x) >> 3;  // 32-bit product, as the stream is counted
  // At most 2^29 bytes, so the rounding cannot pass 32 bits.
  return IsCcdSeries(series) ? (bytes + kFrameRounding - 1) / kFrameRounding * kFrameRounding : bytes;
}

uint32_t ImageOffsetOf(int32_t series, uint16_t pid, const Framing& framing) {
  if (series >= 200 && series <= 400) return framing.headerLen;
  if (Contains(kImageAtStart, pid)) return framing.headerLen;
  // With the lengths EndingOf sets, this is 0 + 4 = 4, for example for product 0x0175.
  return framing.headerLen + framing.markerLen;
}

uint32_t RawFrameTotal(const Framing& framing) { return framing.headerLen + framing.endingLen + framing.frameLen; }

// Only the tail is looked at: the stream is never scanned byte by byte.
bool EndsWithEndBlock(const Framing& framing, const uint8_t* data, uint32_t length) {
  // Needs a Framing filled by EndingOf: with both lengths 0, any non-null transfer would match.
  const uint32_t ending = framing.endingLen;
  return data != nullptr && framing.markerLen <= ending && length >= ending &&
         std::memcmp(data + length - ending, framing.marker, framing.markerLen) == 0;
}

// Example with a total of 2500 and transfers of 1024, 1024 and 452 bytes: joining at the second,
// it drops that one while hunting, then the marked 452 give WrongLength. The next three transfers
// add up to 2500 and give Complete.
StepResult ParseTransfer(const Framing& framing, Assembly& assembly, FrameSink& sink, const uint8_t* data,
                         uint32_t length) {
  StepResult result;
  // An empty transfer leaves the assembly as it was and only reports its state.
  if (data == nullptr || length == 0) {
    result.step = assembly.length < 0 ? Step::Hunting : Step::Collecting;
    return result;
  }
  const uint32_t ending = framing.endingLen;
  const int64_t total = RawFrameTotal(framing);

  result.marker = EndsWithEndBlock(framing, data, length);
  if (result.marker) {
    if (ending == 5) {
      result.hasEndByte = true;
      result.endByte = data[length - 1];
    }
    // Done before the hunting test below, so the marked transfer itself is counted and a frame
    // that fits in one transfer completes at once.
    if (assembly.length == -1) assembly.length = 0;
  }

  if (assembly.length < 0) {
    result.step = Step::Hunting;
    return result;
  }
  // Checked before Store, so the sink is never handed bytes past the capacity.
  if (static_cast<uint64_t>(assembly.length) + length > assembly.capacity) {
    // With the marker here the boundary is known and the next transfer starts a frame;
    // without it, hunt for the next marker.
    assembly.length = result.marker ? 0 : -1;
    result.step = Step::Overflow;
    return result;
  }
  // After one failed Store the rest of the frame is not stored, but length still counts it, so the
  // frame boundary is not lost.
  if (assembly.length == 0) assembly.kept = true;
  if (assembly.kept) assembly.kept = sink.Store(static_cast<uint64_t>(assembly.length), data, length);
  assembly.length += length;

  if (!result.marker) {
    // A frame's last transfer must carry the end block, so reaching the total without it means the
    // boundary is lost.
    if (assembly.length >= total) {
      assembly.length = -1;
      result.step = Step::NoMarker;
    } else {
      result.step = Step::Collecting;
    }
    return result;
  }
  // Taken before the reset to 0, which makes the next transfer start a frame whether or not this
  // one had the right length.
  result.lengthAtMarker = assembly.length;
  // Complete speaks only of the length; the caller must also check kept before using the stored
  // bytes.
  result.kept = assembly.kept;
  assembly.length = 0;
  result.step = result.lengthAtMarker == total ? Step::Complete : Step::WrongLength;
  return result;
}

}  // namespace zv::stream
