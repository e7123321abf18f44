// Stream framing: which series a camera's stream belongs to, the end block that closes each
// of its raw frames, and the cutting of a bulk stream into frames. Pure functions over bytes:
// the reader thread feeds them its transfers, tests and benchmarks feed them memory.
//
// A raw frame is headerLen bytes, frameLen image bytes, then an end block of endingLen bytes
// that begins with the marker; a frame is recognised only when its end block is exactly the
// tail of one transfer.
#pragma once

#include <cstdint>

namespace zv::stream {

constexpr int32_t kNoSeries = -1;
constexpr uint16_t kStreamVendor = 0x1618;
constexpr uint32_t kFrameRounding = 0x80000;  // series 200-299 send whole 512 KiB transfers

// ZCamSeries: the series of a product of vendor 0x1618; kNoSeries for anything else.
int32_t SeriesOf(uint16_t vid, uint16_t pid);

struct Framing {
  uint8_t marker[32] = {};
  uint32_t markerLen = 0;
  uint32_t endingLen = 0;
  uint32_t headerLen = 0;
  uint32_t frameLen = 0;
};

// ZCamEnding: sets the end block of a series (marker, markerLen, endingLen, headerLen) and
// returns true; false, leaving `framing` alone, where the series sets none (unknown series,
// or the USB3 series on a driver other than the vendor kit).
bool EndingOf(int32_t series, uint32_t usbDriver, Framing& framing);

// Image bytes of one frame: (depth * y) * x / 8 in 32 bits, rounded up to 512 KiB for
// series 200-299.
uint32_t FrameLengthOf(int32_t series, uint32_t x, uint32_t y, uint32_t depth);

// Where the image starts in a complete raw frame.
uint32_t ImageOffsetOf(int32_t series, uint16_t pid, const Framing& framing);

// headerLen + endingLen + frameLen in 32 bits, as the stream is counted.
uint32_t RawFrameTotal(const Framing& framing);

// Where the raw bytes of the frame being assembled go. Store gets bytes [at, at + length) of
// the raw frame and returns false when it cannot keep them.
class FrameSink {
 public:
  virtual bool Store(uint64_t at, const uint8_t* data, uint32_t length) = 0;

 protected:
  ~FrameSink() = default;
};

// The frame being assembled: `length` -1 while hunting for a marker; no raw frame may grow
// past `capacity`; `kept` while the sink has every byte of the frame so far.
struct Assembly {
  uint64_t capacity = 0;
  int64_t length = -1;
  bool kept = false;
};

enum class Step : uint8_t {
  Hunting,      // no marker yet; the transfer was dropped
  Collecting,   // appended; the frame goes on
  NoMarker,     // past the expected total without a marker: hunting again
  WrongLength,  // marker after the wrong number of bytes: the next transfer starts a frame
  Overflow,     // the frame would pass the capacity: dropped
  Complete,     // a whole raw frame of RawFrameTotal bytes ends with this transfer
};

struct StepResult {
  Step step = Step::Hunting;
  bool marker = false;       // the transfer ends with the end block
  bool hasEndByte = false;   // a 5-byte end block: its last byte is the sensor temperature
  uint8_t endByte = 0;
  bool kept = false;           // Complete: the sink holds the whole raw frame
  int64_t lengthAtMarker = 0;  // bytes gathered when the marker came (WrongLength)
};

// The transfer ends with the series' end block: a frame ends with it.
bool EndsWithEndBlock(const Framing& framing, const uint8_t* data, uint32_t length);

// One bulk transfer. After Complete assembly.length is already 0 again for the next frame.
StepResult ParseTransfer(const Framing& framing, Assembly& assembly, FrameSink& sink, const uint8_t* data,
                         uint32_t length);

}  // namespace zv::stream
