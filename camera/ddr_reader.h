// The DDR frame reader of the USB3 cameras (ReadImageInDDR_Golem): waits until the camera's DDR
// memory holds about the frames asked for, bulk-reads them through the camera's stream port
// (81920-byte packets, one outstanding, then 2048-byte pieces), aligns the frame on its image
// head in the buffer and stops the FPGA capture. Every family that buffers single frames in DDR
// calls it with its own options, kept beside the model they belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "camera/ddr_assembly.h"
#include "camera/fpga_registers.h"

class ZORBASE;

namespace zv {

inline constexpr uint32_t kBigPackageSize = 0x14000;  // BIG_PACKAGE_SIZE
inline constexpr uint32_t kDdrPieceSize = 2048;
// The fill and stability waits give up this long after the exposure time (library time).
inline constexpr uint32_t kDdrWaitMarginMs = 60000;

// The reader's log texts: a family's own loop logs under its own names.
struct DdrReadTexts {
  const char* function = "ReadImageInDDR_Golem";
  const char* fill = "Data In DDR";            // each reading while the DDR fills
  const char* settle = "wait ddr data stable";  // each reading until two agree
  const char* level_after = "DDR";              // the level left once the read is done
  const char* no_head = "Image Head Detector: No image head found, now try to do global search for rawarray to seek "
                        "image head";
};
inline constexpr DdrReadTexts kDdrReaderTexts{};

// How many 2048-byte pieces the last cycle reads for the pieces the level holds.
enum class PiecesRule : uint8_t {
  Kp2,     // the pieces less kp2
  Laurel,  // all but one up to kLaurelPiecesLeft, else all but kLaurelPiecesLeft
};
inline constexpr int64_t kLaurelPiecesLeft = 50;

struct DdrReadOptions {
  int32_t frames = 1;     // frames the FPGA captures for this exposure
  uint32_t kp1 = 1;       // packets of the first cycle left to the second
  // Pieces of the last cycle left unread. A negative kp2 asks for that many beyond the level, which
  // the camera may not have: the first of them that does not come ends the read without damaging
  // the frame.
  int32_t kp2 = 1;
  uint32_t ddr_unit = 2048;  // bytes per fill-level unit; never 0
  bool frame_end = false;    // a head at or past keep_from keeps the buffer
  DdrLevelFormat level_format = DdrLevelFormat::Bytes3;
  // Bytes a pixel counts in the fill estimate; 0: the frame's bits / 8.
  uint32_t estimate_bytes_per_pixel = 0;
  // The fill waited for is the estimate less this margin (10 when the estimate is not above it + 10).
  int32_t target_margin = 100;
  bool head_search = true;     // no head at a packet end: search the gathered bytes
  bool stop_capture = true;    // FPGA_CAPTURE = 0 once read
  bool firmware_date = true;   // the firmware date read (and logged) after the read
  // A quit while waiting for the fill returns at once: no transfer is stopped, the capture is
  // left alone and singleframestatus stays at 2.
  bool quit_in_wait_returns = false;
  // The width the fill estimate counts; 0: the frame's (a sensor whose FPGA always sends its
  // widest line counts that).
  uint32_t estimate_width = 0;
  // A 1000 Hz beep of this length when no packet ended in a head, before any search (0: none).
  uint32_t missing_head_beep_ms = 0;
  // Run after a read that left the DDR empty (the level read after it is 0), before the capture
  // stops: the family re-arms a capture whose next frame would come shifted. Static data of a family.
  void (*rearm)(ZORBASE& camera, uint64_t handle) = nullptr;
  const DdrReadTexts* texts = &kDdrReaderTexts;  // never null
  uint64_t keep_from = kFrameEndStart;  // with frame_end: where a late head starts
  // The target is the estimate less target_margin when the estimate is above target_above,
  // else target_floor.
  int32_t target_above = 110;
  int32_t target_floor = 10;
  int32_t small_target = 2000;  // targets up to this are polled every 100 ms, larger every 300 ms
  uint32_t estimate_less = 0;   // units taken off the estimate (a camera that keeps part back)
  // The first cycle reads its packets scaled by num / den (a camera whose level over-counts).
  uint32_t packets_num = 1;
  uint32_t packets_den = 1;
  PiecesRule pieces_rule = PiecesRule::Kp2;
  bool fpga98_off = false;      // FPGA register 98 = 0 as the transfer starts
  uint32_t front_drop = 0;      // header bytes dropped from the frame's start once read
  bool moves_status = true;     // singleframestatus 2 -> 3 -> 4
};

// The frame as the FPGA sends it; bit rounded up to a multiple of 8 by the caller.
struct DdrFrame {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t bit = 16;
  double exposure_us = 0;  // how long the fill may take before the wait gives up, plus the margin
};

// How a read ended. Anything but Ok leaves no frame worth delivering; an Ok read may still hold
// less than the frame (the bytes it holds tell).
enum class DdrReadStatus : int32_t {
  Ok = 0,
  Aborted = 1,      // flagquit
  NoImage = 2,      // no image head anywhere, no reader to read with, or the device gone
  Damaged = 3,      // a transfer failed and came as zeros
  TimedOut = -1,    // the level never came or never settled: ZORVEX_ERROR
};

// Expected fill in DDR units, in the camera's 32-bit arithmetic (never below 0).
constexpr uint32_t approx_ddr(const DdrFrame& f, const DdrReadOptions& o) {
  const uint32_t bytes = o.estimate_bytes_per_pixel != 0 ? o.estimate_bytes_per_pixel : f.bit / 8;
  const uint32_t width = o.estimate_width != 0 ? o.estimate_width : f.x;
  const uint32_t units = (bytes * f.y * width * static_cast<uint32_t>(o.frames)) / o.ddr_unit;
  return units > o.estimate_less ? units - o.estimate_less : 0;
}
constexpr int32_t approx_ddr_target(uint32_t approx, int32_t margin = 100) {
  return static_cast<int32_t>(approx) > 110 ? static_cast<int32_t>(approx) - margin : 10;
}
constexpr int32_t approx_ddr_target(uint32_t approx, const DdrReadOptions& o) {
  return static_cast<int32_t>(approx) > o.target_above ? static_cast<int32_t>(approx) - o.target_margin
                                                        : o.target_floor;
}
// Packets of the first cycle and pieces of the last for a level; the level comes from the camera,
// so its byte count is taken in 64 bits (a negative level counts nothing).
constexpr int64_t ddr_level_bytes(int32_t level, const DdrReadOptions& o) {
  return level > 0 ? int64_t{level} * o.ddr_unit : 0;
}
constexpr int64_t ddr_packets(int32_t level, const DdrReadOptions& o) {
  const int64_t packets = ddr_level_bytes(level, o) / kBigPackageSize - o.kp1;
  return o.packets_den == 0 ? packets : packets * o.packets_num / o.packets_den;
}
constexpr int64_t ddr_pieces(int32_t level, const DdrReadOptions& o) {
  const int64_t pieces = ddr_level_bytes(level, o) >> 11;
  if (o.pieces_rule == PiecesRule::Laurel) return pieces <= kLaurelPiecesLeft ? pieces - 1 : pieces - kLaurelPiecesLeft;
  return pieces - o.kp2;
}
// The bytes at a frame's end that a read may leave behind by its own arithmetic: the level counts
// whole units and the last cycle whole pieces (less than the larger of the two), the pieces the
// caller leaves unread (kp2, or LAUREL's rule), and the pieces a negative kp2 asks for beyond the
// level, which the camera need not have (PINE's level leaves 30 uncounted). A frame short by no
// more than this is what the camera gives: its tail is zeros. One short by more lacks bytes the
// level counted (a readout stopped early): no frame.
constexpr uint64_t ddr_unread_tail_bytes(const DdrReadOptions& o) {
  const uint64_t floored = (o.ddr_unit > kDdrPieceSize ? o.ddr_unit : kDdrPieceSize) - 1;
  const int64_t pieces = o.pieces_rule == PiecesRule::Laurel ? kLaurelPiecesLeft : o.kp2 < 0 ? -int64_t{o.kp2} : o.kp2;
  return floored + static_cast<uint64_t>(pieces) * kDdrPieceSize;
}

// Reads into `buffer` (the camera's raw buffer, its whole length), logging in the camera's tag.
// Reads nothing for a record on any driver but the vendor kit's (NoImage). Moves
// singleframestatus 2 -> 3 -> 4 where the options say so, keeps ddrbuffercap at the last level
// read and leaves FPGA_CAPTURE at 0 once it has read where they stop the capture. Every wait and
// transfer loop ends at its next pass once flagquit is set or the device is gone.
// `frame_bytes`, when given, receives the bytes of the frame the buffer holds from its start:
// those gathered after its head, at most the frame's size (a frame short by no more than
// ddr_unread_tail_bytes is zero-filled to its size first).
DdrReadStatus read_image_in_ddr(ZORBASE& camera, uint64_t handle, const DdrFrame& frame, const DdrReadOptions& options,
                                std::span<uint8_t> buffer, uint64_t* frame_bytes = nullptr);

// What a frame pipeline's read step answers for a DDR read: the frame's bytes held when the read
// ended Ok, else -1. A frame that came short thus fails the pipeline's length check.
int32_t ddr_frame_length(DdrReadStatus status, uint64_t frame_bytes);

}  // namespace zv
