/*
 * Runs a small TCP server on one thread that plays a fixed script to each client. The constructor
 * has the socket listening before the thread starts, so a client may connect as soon as the object
 * exists. run() accepts a connection and serve() plays the script on that same thread, so a second
 * client waits in the backlog meanwhile. Finished connections are parked and watched for the
 * peer's close.
 */
#include "tests/support/fake_phd2_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zv::test {
namespace {

// Bounds each wait, so a set stop_ is noticed within about this many milliseconds.
constexpr int kPollMs = 10;

int listen_on_loopback(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

FakePhd2Server::FakePhd2Server(std::vector<Step> script) : script_(std::move(script)) {
  listen_fd_ = listen_on_loopback(&port_);
  thread_ = std::thread([this] { run(); });
}

FakePhd2Server::~FakePhd2Server() {
  stop_.store(true);
  // Joined before the listening socket closes, because run() polls and accepts on it until it
  // ends.
  thread_.join();
  ::close(listen_fd_);
}

uint16_t FakePhd2Server::unused_port() {
  uint16_t port = 0;
  ::close(listen_on_loopback(&port));
  return port;
}

std::vector<std::string> FakePhd2Server::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool FakePhd2Server::wait_readable(int fd) {
  while (!stop_.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) > 0) return true;
  }
  return false;
}

bool FakePhd2Server::serve(int fd) {
  for (const Step& step : script_) {
    if (step.kind == Step::kSend) {
      ::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL);
    } else if (step.kind == Step::kClose) {
      ::close(fd);
      return false;
    } else {
      std::string line;
      char c = 0;
      // Reads one byte at a time so that nothing after the newline is consumed; a second request
      // sent in the same packet is left for the next read step.
      while (line.empty() || line.back() != '\n') {
        if (!wait_readable(fd) || ::recv(fd, &c, 1, 0) != 1) break;
        line.push_back(c);
      }
      std::lock_guard lock(mutex_);
      // A line cut short by a close or by stop_ is stored as far as it came, possibly empty, and
      // the script goes on.
      received_.push_back(line);
    }
  }
  return true;
}

void FakePhd2Server::run() {
  std::vector<int> parked;  // connections whose script has ended: silent until the peer closes
  while (!stop_.load()) {
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (int fd : parked) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
    // Entry 0 is the listening socket, so parked connections start at 1. The loop walks the copy
    // in fds, which lets it erase from parked on the way.
    for (size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char sink[256];
      if (::recv(fds[i].fd, sink, sizeof(sink), 0) <= 0) {
        peer_closes_.fetch_add(1);
        ::close(fds[i].fd);
        std::erase(parked, fds[i].fd);
      }
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.fetch_add(1);
    if (serve(fd)) parked.push_back(fd);
  }
  for (int fd : parked) ::close(fd);
}

}  // namespace zv::test
