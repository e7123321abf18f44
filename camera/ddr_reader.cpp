#include "camera/ddr_reader.h"

#include <algorithm>
#include <array>

#include "camera/ddr_assembly.h"
#include "camera/ddr_wait.h"
#include "camera/kit_access.h"
#include "camera/read_bound.h"
#include "camera/zorbase.h"
#include "platform/log_level.h"
#include "platform/win32/win32.h"
#include "transport/requests.h"
#include "transport/stream_port.h"
#include "transport/zusb_reader.h"
#include "zorvex.h"

namespace zv {
namespace {

constexpr uint8_t kPhaseWaiting = 2;
constexpr uint8_t kPhaseTransferring = 3;
constexpr uint8_t kPhaseDone = 4;
constexpr uint32_t kLevelPollMs = 300;
constexpr uint32_t kSmallFramePollMs = 100;  // targets up to the options' small_target
constexpr uint16_t kFpgaExposureLatch = 98;  // set as the exposure starts, cleared for the transfer
constexpr int32_t kLevelReadEveryPasses = 100;
constexpr uint8_t kVendorKit = 1;
constexpr size_t kFirmwareDateBytes = 10;

class DdrRead {
 public:
  DdrRead(ZORBASE& camera, uint64_t handle, const DdrFrame& frame, const DdrReadOptions& options,
          std::span<uint8_t> buffer)
      : cam_(camera),
        tag_(KitAccess::tag(camera)),
        fn_(options.texts->function),
        texts_(*options.texts),
        handle_(handle),
        options_(options),
        fpga_(camera, tag_),
        port_(*camera.stream_port()),
        assembly_(buffer, static_cast<uint64_t>(frame.x) * frame.y * (frame.bit / 8),
                  options.frame_end ? options.keep_from : kHeadAlwaysClears, tag_),
        target_(approx_ddr_target(approx_ddr(frame, options), options)),
        poll_ms_(target_ <= options.small_target ? kSmallFramePollMs : kLevelPollMs),
        wait_limit_ms_(ddr_wait_bound_ms(frame.exposure_us, kDdrWaitMarginMs)),
        frame_bytes_(uint64_t{frame.x} * frame.y * (frame.bit / 8)),
        capacity_(buffer.size()) {}

  DdrReadStatus run();
  // The frame's bytes the buffer holds from its start.
  uint64_t frame_held() const { return std::min<uint64_t>(assembly_.filled(), frame_bytes_); }

 private:
  bool quit() const { return cam_.flagquit.load() != 0; }
  // A cancel, or the device gone: no transfer is worth waiting for any more.
  bool stopped();
  void set_phase(uint8_t phase) {
    if (options_.moves_status) cam_.singleframestatus = phase;
  }
  int32_t read_level();
  // Waits for the target level, then for two equal readings; false when it gave up.
  bool wait_for_frame();
  void cycle_packets();
  void cycle_outstanding();
  void cycle_pieces();
  // How long the next packet may take.
  uint32_t packet_wait_ms() const;
  // False when there is no reader to wait with; the packet goes to `sink` otherwise.
  template <typename Sink>
  bool wait_packet(uint32_t expected, Sink sink);
  // `read`: the cycles ran (no quit or give-up before them).
  void finish(bool read);
  // A frame short by no more than a read leaves behind by its own arithmetic gets its tail
  // zero-filled; a shorter one is logged and left short.
  void complete_short_frame();

  ZORBASE& cam_;
  const char* tag_;  // the camera's own log tag
  const char* fn_;   // the function field of the log lines
  const DdrReadTexts& texts_;
  uint64_t handle_;
  const DdrReadOptions& options_;
  FpgaRegisters fpga_;
  StreamPort& port_;
  DdrAssembly assembly_;
  const int32_t target_;
  const uint32_t poll_ms_;
  const uint32_t wait_limit_ms_;
  int32_t level_ = 0;
  bool reader_missing_ = false;
  bool timed_out_ = false;
  bool gone_ = false;
  bool packet_came_ = false;
  uint32_t failed_before_ = 0;
  // Failed pieces beyond the level that ended the read: not damage.
  uint32_t failed_extra_ = 0;
  size_t room() const { return assembly_.position() < capacity_ ? capacity_ - assembly_.position() : 0; }
  uint32_t failed_now() const;
  bool damaged() const { return failed_now() - failed_extra_ != failed_before_; }
  const uint64_t frame_bytes_;
  const size_t capacity_;
};

bool DdrRead::stopped() {
  if (quit()) return true;
  if (!gone_ && !cam_.deviceOpen(handle_)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|the device is gone, the read ends", tag_, fn_);
    gone_ = true;
  }
  return gone_;
}

uint32_t DdrRead::failed_now() const {
  ZUsbReader* reader = port_.reader();
  return reader != nullptr && reader != kReleasedZUsb ? reader->failedSingleTransfers.load() : 0;
}

int32_t DdrRead::read_level() {
  level_ = fpga_.read_ddr_level(handle_, options_.level_format);
  cam_.ddrbuffercap = static_cast<uint32_t>(level_);
  return level_;
}

bool DdrRead::wait_for_frame() {
  const DdrWait wait{.target = target_,
                     .period_ms = poll_ms_,
                     .bound_ms = wait_limit_ms_,
                     .settle = true,
                     .format = options_.level_format,
                     .function = fn_,
                     .fill_text = texts_.fill,
                     .settle_text = texts_.settle};
  const DdrWaitResult result = wait_for_ddr_level(cam_, handle_, fpga_, wait, &level_);
  // A quit is seen by the caller; a device gone is a wait that gave up.
  return result == DdrWaitResult::Reached || result == DdrWaitResult::Quit;
}

uint32_t DdrRead::packet_wait_ms() const {
  // Until a packet comes the frame may never come: the caller's bound ends the wait. A readout
  // under way is waited for packet by packet.
  if (packet_came_) return kZUsbSingleWaitMs;
  return std::max(cam_.read_bound().cap(kZUsbSingleWaitMs), 1u);
}

template <typename Sink>
bool DdrRead::wait_packet(uint32_t expected, Sink sink) {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  const uint32_t failed = failed_now();
  if (!port_.wait_single(&data, &length, expected, packet_wait_ms())) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|readusb failure", tag_, fn_);
    reader_missing_ = true;
    return false;
  }
  packet_came_ = packet_came_ || failed_now() == failed;
  sink(std::span<const uint8_t>(data, length));
  return true;
}

void DdrRead::cycle_packets() {
  int64_t count = ddr_packets(level_, options_);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|Begin Transfer Data From DDR to computer  DDR  %d", tag_, fn_,
                    level_);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|packets %lld KP1 %u", tag_, fn_, static_cast<long long>(count),
                    options_.kp1);
  if (!port_.begin_single(kBigPackageSize)) reader_missing_ = true;
  set_phase(kPhaseTransferring);
  if (options_.fpga98_off) fpga_.WriteFPGAReg(handle_, kFpgaExposureLatch, 0);
  // The level comes from the camera: a garbage one must neither write past the buffer nor keep
  // the read going, so the cycle ends at the first failed transfer (the frame is damaged then
  // whatever follows), and for a single frame once the frame after its head fills the buffer.
  for (int32_t pass = 1; count > 0 && !stopped() && !reader_missing_ && !damaged(); ++pass) {
    if (options_.frames == 1 && room() == 0 && assembly_.head_found()) break;
    if (pass % kLevelReadEveryPasses == 0) read_level();
    if (!wait_packet(kBigPackageSize, [&](std::span<const uint8_t> p) { assembly_.add_packet(p); })) break;
    --count;
    port_.resume_single(kBigPackageSize);
  }
}

void DdrRead::cycle_outstanding() {
  wait_packet(kBigPackageSize, [&](std::span<const uint8_t> p) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|last packet %zu", tag_, fn_, p.size());
    assembly_.append(p);
  });
}

void DdrRead::cycle_pieces() {
  read_level();
  // The pieces are appended: no more than the room left is worth reading.
  const int64_t fit = static_cast<int64_t>((room() + kDdrPieceSize - 1) / kDdrPieceSize);
  const int64_t wanted = ddr_pieces(level_, options_);
  int64_t count = std::min(wanted, fit);
  // Pieces beyond the level (a negative KP2) may not be there: those from this one on.
  const int64_t first_extra = options_.kp2 < 0 ? wanted + options_.kp2 : wanted;
  int64_t piece = 0;
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|DDR %d pieces %lld KP2 %d", tag_, fn_, level_,
                    static_cast<long long>(count), options_.kp2);
  while (count > 0 && !stopped()) {
    if (!port_.resume_single(kDdrPieceSize)) {
      reader_missing_ = true;
      break;
    }
    const uint32_t failed = failed_now();
    bool missing_extra = false;
    if (!wait_packet(kDdrPieceSize, [&](std::span<const uint8_t> p) {
          missing_extra = piece >= first_extra && failed_now() != failed;
          if (!missing_extra) assembly_.append(p);
        }))
      break;
    if (missing_extra) {
      OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|no data beyond the level, %lld pieces left", tag_, fn_,
                        static_cast<long long>(count));
      failed_extra_ += failed_now() - failed;
      break;
    }
    if (damaged()) break;
    --count;
    ++piece;
  }
}

void DdrRead::finish(bool read) {
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|Finished All Read. TotalReadBytes %llu", tag_, fn_,
                    static_cast<unsigned long long>(assembly_.position()));
  port_.stop_single();
  set_phase(kPhaseDone);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%s %d", tag_, fn_, texts_.level_after, read_level());
  // The read took all the DDR held: the family re-arms the capture so the next frame starts whole.
  if (read && !quit() && level_ == 0 && options_.rearm != nullptr) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|Next Frame maybe shifted, enable patch solution", tag_, fn_);
    options_.rearm(cam_, handle_);
  }
  if (options_.stop_capture) fpga_.StopFPGACapture(handle_);
}

DdrReadStatus DdrRead::run() {
  failed_before_ = failed_now();
  if (!wait_for_frame()) timed_out_ = true;
  if (quit() && options_.quit_in_wait_returns) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|cancelled while waiting for the frame", tag_, fn_);
    return DdrReadStatus::Aborted;
  }
  // After an abort or a wait that gave up nothing worth reading is there: collecting the
  // outstanding packet would only wait out its timeout.
  const bool read = !timed_out_ && !quit();
  if (read) {
    cycle_packets();
    if (!stopped() && !reader_missing_) cycle_outstanding();
    if (!stopped() && !reader_missing_ && !damaged()) cycle_pieces();
  }
  finish(read);
  if (timed_out_) return DdrReadStatus::TimedOut;
  if (quit()) return DdrReadStatus::Aborted;
  if (gone_) return DdrReadStatus::NoImage;
  // The cue marks a frame without a head whether or not a search follows.
  if (!assembly_.head_found() && options_.missing_head_beep_ms != 0) Beep(1000, options_.missing_head_beep_ms);
  if (!assembly_.head_found() && options_.head_search) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|%s", tag_, fn_, texts_.no_head);
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|rawArrayLen %u", tag_, fn_, port_.rawArrayLen.load());
    assembly_.search_heads();
  }
  if (options_.front_drop != 0) assembly_.drop_front(options_.front_drop);
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|Get Image Success", tag_, fn_);
  if (options_.firmware_date) {
    std::array<uint8_t, kFirmwareDateBytes> date{};
    cam_.vendRXD(handle_, kRequestFirmwareDate, date.data(), static_cast<uint16_t>(date.size()));
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|FW Version: %d %d %d", tag_, fn_, date[0], date[1],
                      date[2]);
  }
  if (reader_missing_ || !assembly_.head_found()) return DdrReadStatus::NoImage;
  if (damaged()) return DdrReadStatus::Damaged;
  complete_short_frame();
  return DdrReadStatus::Ok;
}

void DdrRead::complete_short_frame() {
  const uint64_t held = frame_held();
  if (held >= frame_bytes_) return;
  const uint64_t missing = frame_bytes_ - held;
  if (missing > ddr_unread_tail_bytes(options_)) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|the frame came short: %llu of %llu bytes", tag_, fn_,
                      static_cast<unsigned long long>(held), static_cast<unsigned long long>(frame_bytes_));
    return;
  }
  OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|the last %llu bytes of the frame did not come: zeros", tag_, fn_,
                    static_cast<unsigned long long>(missing));
  assembly_.zero_fill_to(frame_bytes_);
}

}  // namespace

int32_t ddr_frame_length(DdrReadStatus status, uint64_t frame_bytes) {
  if (status != DdrReadStatus::Ok) return -1;
  return static_cast<int32_t>(std::min<uint64_t>(frame_bytes, INT32_MAX));
}

DdrReadStatus read_image_in_ddr(ZORBASE& camera, uint64_t handle, const DdrFrame& frame, const DdrReadOptions& options,
                                std::span<uint8_t> buffer, uint64_t* frame_bytes) {
  if (frame_bytes != nullptr) *frame_bytes = 0;
  if (options.moves_status) camera.singleframestatus = kPhaseWaiting;
  if (options.ddr_unit == 0 || options.frames <= 0 || options.texts == nullptr) return DdrReadStatus::NoImage;
  const char* tag = KitAccess::tag(camera);
  const uint32_t approx = approx_ddr(frame, options);
  OutputDebugPrintf(kLogLevel,
                    "ZORVEX|%s|%s|x %u y %u bit %u frames %d KP1 %u KP2 %d DDRUnit %u FrameEnd %d "
                    "ApproxDDR %u target %d", tag, options.texts->function,
                    frame.x, frame.y, frame.bit, options.frames, options.kp1, options.kp2, options.ddr_unit,
                    options.frame_end ? 1 : 0, approx, approx_ddr_target(approx, options));
  StreamPort* port = camera.stream_port();
  if (port == nullptr) return DdrReadStatus::NoImage;
  // Only the vendor kit's single transfers exist; any other driver would loop on nothing, and
  // reads no frame.
  if (port->usb_driver() != kVendorKit) {
    OutputDebugPrintf(kLogLevel, "ZORVEX|%s|%s|no single transfers on driver %u", tag, options.texts->function,
                      port->usb_driver());
    return DdrReadStatus::NoImage;
  }
  DdrRead read(camera, handle, frame, options, buffer);
  const DdrReadStatus status = read.run();
  if (frame_bytes != nullptr) *frame_bytes = read.frame_held();
  return status;
}

}  // namespace zv
