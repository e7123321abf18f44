/*
 * Runs one blocking single-frame read on its own thread and passes the outcome through a promise
 * to a shared future, so a test can act while the read is pending.
 */
#include "support/waiting_read.h"

#include "platform/clock.h"
#include "sdk/device_table.h"
#include "support/wait_until.h"
#include "zorvex.h"

namespace zv::test {

WaitingRead::WaitingRead(uint64_t handle, size_t buffer_size)
    : handle_(handle), buffer_(buffer_size), end_(ended_.get_future()), thread_([this] {
        End end;
        FrameShape& f = end.frame;
        end.result = GetZORVEXSingleFrame(handle_, &f.w, &f.h, &f.bpp, &f.channels, buffer_.data());
        end.at_us = platform::now_us();
        end.at_real = std::chrono::steady_clock::now();
        ended_.set_value(end);
      }) {}

bool WaitingRead::waits() const {
  // Stopping on ended() too spares an early return the full bound.
  const int32_t index = ZORVEX_handle2index(handle_);
  return index >= 0 && wait_until([&] { return cydev[index].singleReading.load() || ended(); }) && !ended();
}

}  // namespace zv::test
