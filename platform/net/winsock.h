// The Windows sockets names the library uses, over POSIX sockets. They live in a namespace of
// their own because the POSIX functions of the same names have other signatures.
//
// Waits are finite where Winsock's are not: connect gives up after kConnectTimeoutMs, and a
// receive waits at most its socket's SO_RCVTIMEO (kDefaultReceiveTimeoutMs when none is set).
// Both run on the library clock, so tests may speed them up.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

namespace zv::winsock {

typedef uintptr_t SOCKET;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_RCVTIMEO = 0x1006;  // value: DWORD milliseconds

// WSAGetLastError codes.
constexpr int WSAEINTR = 10004;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;

constexpr uint32_t kConnectTimeoutMs = 21000;  // what Windows' SYN retries come to
constexpr uint32_t kDefaultReceiveTimeoutMs = 60000;

constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

struct in_addr {
  uint32_t s_addr;  // network byte order
};

struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};

// Counted like Winsock: every successful WSAStartup wants one WSACleanup.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const sockaddr* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
// Returns the bytes received, 0 when the peer closed, SOCKET_ERROR on failure or time-out
// (WSAETIMEDOUT).
int recv(SOCKET s, char* buf, int len, int flags);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int closesocket(SOCKET s);

uint16_t(htons)(uint16_t host);  // parenthesised: glibc may define htons as a macro
// INADDR_NONE (all ones) for text that is not a dotted IPv4 address.
uint32_t inet_addr(const char* text);

}  // namespace zv::winsock
