// Plays a guiding program that sends fuzzed bytes and hangs up: the dither client connects,
// reads lines until the version event, then reads one status line, through the exports and the
// library's sockets. Lines may be long, unterminated, binary or not JSON at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "sdk/dither_control.h"
#include "zorvex.h"

namespace {

using zv::fuzz::check;

constexpr auto kJobBound = std::chrono::seconds(20);

// Accepts one connection per input, writes the input to it and closes it.
class Peer {
 public:
  Peer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    check(listener_ >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    check(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    check(::listen(listener_, 4) == 0);
    check(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) == 0);
    zv::phd2::set_port(ntohs(addr.sin_port));
    std::thread([this] { Serve(); }).detach();  // lives as long as the process
  }

  void Offer(const uint8_t* data, size_t size) {
    std::lock_guard lock(mutex_);
    bytes_.assign(data, data + size);
    served_ = false;
  }

  // The client has hung up, so the peer's last write ends at once.
  void WaitServed() {
    std::unique_lock lock(mutex_);
    check(changed_.wait_for(lock, kJobBound, [this] { return served_; }));
  }

 private:
  void Serve() {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::vector<uint8_t> bytes;
      {
        std::lock_guard lock(mutex_);
        bytes.swap(bytes_);
      }
      for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(connection);
      std::lock_guard lock(mutex_);
      served_ = true;
      changed_.notify_all();
    }
  }

  int listener_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> bytes_;
  bool served_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Peer* peer = new Peer;  // never destroyed: its thread runs to the end of the process
  peer->Offer(data, size);
  if (Connect2PHD2() == 0) {
    auto status = std::make_unique<char[]>(zv::phd2::kValueBytes);  // exact, for the sanitizer
    CheckPHD2Status(status.get());
  }
  DisConnect2PHD2();
  peer->WaitServed();
  return 0;
}
