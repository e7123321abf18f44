/*
 * Carries out Winsock-style calls with POSIX TCP sockets over IPv4. A SOCKET is the descriptor
 * itself, checked by descriptor_of before use, and a failed socket call leaves a Winsock code in a
 * per-thread variable for WSAGetLastError. New sockets are refused unless a WSAStartup is still
 * outstanding. Connecting, sending and receiving wait in wait_ready against a deadline; the last
 * two take their limit from a mutex-guarded table that setsockopt fills and closesocket clears.
 */
#include "platform/net/winsock.h"

#include <bit>

// The POSIX headers below define macros with some of the Winsock names; take the Winsock
// values before they are shadowed.
namespace {
constexpr int kWinAfInet = zv::winsock::AF_INET;
constexpr int kWinSockStream = zv::winsock::SOCK_STREAM;
constexpr int kWinIpprotoTcp = zv::winsock::IPPROTO_TCP;
constexpr int kWinSolSocket = zv::winsock::SOL_SOCKET;
constexpr int kWinSoRcvtimeo = zv::winsock::SO_RCVTIMEO;
}  // namespace

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/clock.h"

namespace zv::winsock {
namespace {

std::atomic<int> g_startups{0};
// Success does not reset this, so the value means something only right after a call that failed on
// the same thread.
thread_local int t_last_error = 0;

std::mutex g_mutex;
std::unordered_map<int, uint32_t> g_receive_timeouts;  // fd -> library ms

int fail(int code) {
  t_last_error = code;
  return SOCKET_ERROR;
}

// Several errno values may share one Winsock code, and one without a case comes out as WSAEINVAL.
// EAGAIN and EINPROGRESS are dealt with by the callers before they get here.
int error_of_errno(int e) {
  switch (e) {
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNABORTED;
    case ENOTCONN: return WSAENOTCONN;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EFAULT: return WSAEFAULT;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case EINTR: return WSAEINTR;
    default: return WSAEINVAL;
  }
}

// A SOCKET is the descriptor; anything that cannot be one is refused.
bool descriptor_of(SOCKET s, int* fd) {
  // Descriptors are non-negative ints. A value such as 3000000000 would turn negative in the cast
  // below, so it is refused first.
  if (s == INVALID_SOCKET || s > static_cast<SOCKET>(INT32_MAX)) return false;
  *fd = static_cast<int>(s);
  return true;
}

uint32_t receive_timeout_of(int fd) {
  std::lock_guard lock(g_mutex);
  const auto it = g_receive_timeouts.find(fd);
  return it == g_receive_timeouts.end() ? kDefaultReceiveTimeoutMs : it->second;
}

// Waits until the descriptor is ready for `events` or `timeout_ms` library milliseconds have
// passed. 1 ready, 0 timed out, -1 error (errno set).
int wait_ready(int fd, short events, uint32_t timeout_ms) {
  // Fixed once, before the loop, so that interrupted polls cannot stretch the wait.
  const auto deadline = platform::real_deadline_after_ms(timeout_ms);
  for (;;) {
    const auto left = deadline - platform::RealClock::now();
    if (left <= platform::RealClock::duration::zero()) return 0;
    // Rounded up: with 0.4 ms left, rounding down would give poll a time-out of 0 and the loop
    // would spin until the deadline.
    const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left_ms, INT32_MAX)));
    // Errors and hang-ups count as ready too; the socket call that follows then reports what
    // happened.
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  // The low byte is the major version: 0x0202 passes, 0x0101 is refused and is not counted as a
  // startup.
  if ((version & 0xFF) < 2) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof(*data));
  data->wVersion = MAKEWORD(2, 2);
  data->wHighVersion = MAKEWORD(2, 2);
  std::strncpy(data->szDescription, "WinSock 2.0", sizeof(data->szDescription) - 1);
  std::strncpy(data->szSystemStatus, "Running", sizeof(data->szSystemStatus) - 1);
  g_startups.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int n = g_startups.load();
  // A failed exchange reloads n, so the count never drops below zero. If two threads race for a
  // count of 1, one takes it to 0 and the other then sees 0 and fails.
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : fail(WSANOTINITIALISED);
}

int WSAGetLastError() { return t_last_error; }

SOCKET socket(int af, int type, int protocol) {
  if (g_startups.load() <= 0) {
    t_last_error = WSANOTINITIALISED;
    return INVALID_SOCKET;
  }
  if (af != kWinAfInet || type != kWinSockStream || (protocol != kWinIpprotoTcp && protocol != 0)) {
    t_last_error = WSAEAFNOSUPPORT;
    return INVALID_SOCKET;
  }
  // SOCK_CLOEXEC keeps the socket out of programs started by exec, which could otherwise hold the
  // connection open after it is closed here.
  const int fd = ::socket(PF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    t_last_error = error_of_errno(errno);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  int fd = -1;
  if (!descriptor_of(s, &fd)) return fail(WSAENOTSOCK);
  if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return fail(WSAEFAULT);
  sockaddr_in in{};
  // Copied rather than cast, so the caller's buffer needs no particular alignment.
  std::memcpy(&in, name, sizeof(in));
  if (in.sin_family != kWinAfInet) return fail(WSAEAFNOSUPPORT);
  ::sockaddr_in addr{};
  addr.sin_family = PF_INET;
  // Port and address are already in network byte order on both sides, so they are copied
  // unswapped.
  addr.sin_port = in.sin_port;
  addr.sin_addr.s_addr = in.sin_addr.s_addr;

  // Non-blocking connect, so that a peer that never completes the handshake cannot hold us.
  if (!set_blocking(fd, false)) return fail(error_of_errno(errno));
  int r = ::connect(fd, reinterpret_cast<const ::sockaddr*>(&addr), sizeof(addr));
  int error = r == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    const int ready = wait_ready(fd, POLLOUT, kConnectTimeoutMs);
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (ready < 0) {
      error = errno;
    } else {
      // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for a connection, or
      // a code such as ECONNREFUSED, replacing EINPROGRESS in error.
      socklen_t len = sizeof(error);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    }
  }
  // Send and recv expect a blocking socket, so the mode is put back on failure as well. The
  // outcome is already held in error, which this call cannot disturb.
  set_blocking(fd, true);
  return error == 0 ? 0 : fail(error_of_errno(error));
}

int send(SOCKET s, const char* buf, int len, int /*flags*/) {
  int fd = -1;
  if (!descriptor_of(s, &fd)) return fail(WSAENOTSOCK);
  if (buf == nullptr || len < 0) return fail(WSAEFAULT);
  int sent = 0;
  while (sent < len) {
    // The receive time-out bounds sending too. It starts anew for each part, so a slow peer that
    // keeps reading can make the whole call last longer than one limit.
    const int ready = wait_ready(fd, POLLOUT, receive_timeout_of(fd));
    if (ready == 0) return fail(WSAETIMEDOUT);
    if (ready < 0) return fail(error_of_errno(errno));
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that would
    // end the process. MSG_DONTWAIT keeps the call from blocking past the deadline when the buffer
    // space has gone again.
    const ssize_t n = ::send(fd, buf + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return fail(error_of_errno(errno));
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

int recv(SOCKET s, char* buf, int len, int /*flags*/) {
  int fd = -1;
  if (!descriptor_of(s, &fd)) return fail(WSAENOTSOCK);
  if (buf == nullptr || len < 0) return fail(WSAEFAULT);
  for (;;) {
    const int ready = wait_ready(fd, POLLIN, receive_timeout_of(fd));
    if (ready == 0) return fail(WSAETIMEDOUT);
    if (ready < 0) return fail(error_of_errno(errno));
    const ssize_t n = ::recv(fd, buf, static_cast<size_t>(len), MSG_DONTWAIT);
    // Returns whatever has arrived, which may be less than len, so a caller wanting a whole
    // message has to loop.
    if (n >= 0) return static_cast<int>(n);
    if (errno != EAGAIN && errno != EINTR) return fail(error_of_errno(errno));
  }
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  int fd = -1;
  if (!descriptor_of(s, &fd)) return fail(WSAENOTSOCK);
  if (level != kWinSolSocket || optname != kWinSoRcvtimeo) return fail(WSAEINVAL);
  if (optval == nullptr || optlen < static_cast<int>(sizeof(DWORD))) return fail(WSAEFAULT);
  DWORD ms = 0;
  std::memcpy(&ms, optval, sizeof(ms));
  std::lock_guard lock(g_mutex);
  // 0 means "wait for ever" on Windows; here every wait stays finite.
  g_receive_timeouts[fd] = ms == 0 ? kDefaultReceiveTimeoutMs : ms;
  return 0;
}

int closesocket(SOCKET s) {
  int fd = -1;
  if (!descriptor_of(s, &fd)) return fail(WSAENOTSOCK);
  {
    // The entry goes before the descriptor is closed. The system reuses descriptor numbers, so
    // erasing afterwards could remove a time-out that another thread had just set on a new socket
    // with the same number.
    std::lock_guard lock(g_mutex);
    g_receive_timeouts.erase(fd);
  }
  return ::close(fd) == 0 ? 0 : fail(error_of_errno(errno));
}

// Parenthesised: glibc may define htons as a macro.
uint16_t(htons)(uint16_t host) {
  // Port 8080 is 0x1F90 and becomes 0x901F.
  if constexpr (std::endian::native == std::endian::little) return static_cast<uint16_t>((host >> 8) | (host << 8));
  return host;
}

uint32_t inet_addr(const char* text) {
  if (text == nullptr) return 0xFFFFFFFFu;
  ::in_addr a{};
  return ::inet_pton(PF_INET, text, &a) == 1 ? a.s_addr : 0xFFFFFFFFu;
}

}  // namespace zv::winsock
