// A scripted stand-in for the PHD2 guiding program: listens on a loopback port of its own and,
// for each connection it accepts, plays its script (send lines, read a request line, close).
// When the script ends the connection stays open and silent until the server is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zv::test {

class FakePhd2Server {
 public:
  struct Step {
    enum Kind { kSend, kReadLine, kClose } kind;
    std::string text;  // kSend: sent as is
  };
  static Step send(std::string text) { return {Step::kSend, std::move(text)}; }
  static Step read_line() { return {Step::kReadLine, {}}; }
  static Step close() { return {Step::kClose, {}}; }

  // Every accepted connection plays the same script.
  explicit FakePhd2Server(std::vector<Step> script);
  ~FakePhd2Server();
  FakePhd2Server(const FakePhd2Server&) = delete;
  FakePhd2Server& operator=(const FakePhd2Server&) = delete;

  uint16_t port() const { return port_; }
  std::vector<std::string> received() const;  // request lines, line ends included
  int connections() const { return connections_.load(); }
  // Connections whose peer (the client) has closed its end.
  int peer_closes() const { return peer_closes_.load(); }

  // A port on which nothing listens.
  static uint16_t unused_port();

 private:
  void run();
  bool serve(int fd);  // false when the script closed the connection
  bool wait_readable(int fd);

  std::vector<Step> script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> peer_closes_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace zv::test
