// What an old CCD camera sends for one exposure: the ExtraPixels samples that are not image, the
// readout in the order the sensor's outputs clock it out (16-bit samples, most significant byte
// first), then the filler of the last packet; and the image a correct reassembly on the host gets
// back from it.
//
// The sensor sees a fixed scene (ccd_scene). On-chip binning adds the charge of bx x by sensor
// pixels into one sample, clipped at 65535. How the samples are ordered depends on the sensor:
// plain rows, two fields (even rows, then odd rows), line pairs (two image rows interleaved in one
// readout line), or four output amplifiers whose sub-images lie at their own places, some upside
// down, in a readout that is itself sent as interleaved line pairs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/protocol_decode.h"

namespace zv::sim {

// The scene at sensor pixel (x, y) in the n-th exposure: 12-bit values (64 .. 4064), so that up
// to sixteen of them add without clipping; neighbours differ across and down, and the pattern has
// no symmetry a flip or a swap of halves would hide.
uint16_t ccd_scene(uint32_t x, uint32_t y, uint64_t frame);

enum class CcdOrder : uint8_t {
  Rows,         // line after line
  TwoFields,    // the even rows, then the odd rows (an odd height: the even field has the extra row)
  LinePairs,    // each readout line carries rows 2k and 2k + 1 as groups of four samples
  FourOutputs,  // four sub-images (see CcdOutputs), the readout sent as line pairs
  Halves,       // two amplifiers each reading a half; the image pixel is their sum
  LineSplit,    // a strip of the four-output sensor: line pairs alone
};

struct CcdCorner {
  uint32_t x = 0, y = 0;
};

// The two halves of a binned readout, placed in the readout image (the line pairs taken apart):
// the image pixel (x, y) is the left half's (x, height - 1 - y) plus the right half's (x, y).
struct CcdHalves {
  uint32_t pairs;  // line pairs that carry image: the host takes no more
  CcdCorner left, right;
  uint32_t width, height;
};

// A four-output sensor. Each line pair of the readout is `width` groups of two samples (p, q); in
// the plain split p belongs to row 2k and q to row 2k + 1, in the shifted split p belongs to
// column c of row 2k + 1 and q to column c + 1 of row 2k (the last q wraps to column 0 of row
// 2k + 1, and column 0 of row 2k is never sent).
struct CcdOutputs {
  bool shifted_split = false;
  uint32_t strip_width = 0;  // readout image width of the focus strip (one line pair a line)
  // Sub-images of sub_width x sub_height at 1 x 1: B and E upright, A and C upside down.
  CcdCorner a, b, c, e;
  uint32_t sub_width = 0, sub_height = 0;
};

// One bin mode of a model, recognised by the bins the register packet sends.
struct CcdBinMode {
  uint8_t hbin = 1, vbin = 1;
  CcdOrder order = CcdOrder::Rows;
  uint8_t bx = 1, by = 1;  // sensor columns and rows the camera adds into one sample
  uint8_t group = 1;       // neighbouring pixels of a line the host combines into one
  bool average = false;    // ... by their mean, rounded down (else their sum, clipped)
  const CcdHalves* halves = nullptr;
};

struct CcdRawLayout {
  // Empty: a generic camera, which sends the test pattern of pattern.h in rows whatever the bins.
  std::span<const CcdBinMode> modes;
  const CcdOutputs* outputs = nullptr;
  // The firmware counts SKIP_TOP in sensor lines (else in readout lines of the bin mode).
  bool skip_top_in_sensor_lines = false;
  bool lsb_first = false;  // samples least significant byte first
  bool bins_on_chip = false;  // bins not in `modes`: the camera adds HBIN x VBIN pixels, in rows
};

struct CcdReadout {
  std::vector<uint8_t> bytes;  // as sent: lead, extra pixels, readout, filler, tail
  std::vector<uint16_t> image;  // host row order
  uint32_t width = 0, height = 0;
};

// The readout for the register packet `f` with `filler` bytes after it, in exposure `frame`, of
// a scene `scene_gain` times as bright as ccd_scene (16: binned sums clip). `lead` bytes before it
// and `tail` after it are zero, for a stream series' framing to fill in place.
CcdReadout make_ccd_readout(const CcdRawLayout& layout, const RegisterPacketFields& f, uint64_t filler,
                            uint64_t frame, uint32_t scene_gain = 1, size_t lead = 0, size_t tail = 0);

}  // namespace zv::sim
