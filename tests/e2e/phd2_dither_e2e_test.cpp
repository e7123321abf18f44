// The PHD2 dither exports against a scripted PHD2 on a loopback port.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "sdk/dither_control.h"
#include "tests/support/fake_phd2_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"
#include "zorvex.h"

namespace zv {
namespace {

using test::FakePhd2Server;

const std::string kVersion = "{\"Event\":\"Version\",\"PHDVersion\":\"2.6.11\",\"MsgVersion\":1}\r\n";
const std::string kReply = "{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":42}\r\n";

class Phd2DitherTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DisConnect2PHD2();
    phd2::set_port(phd2::kDefaultPort);
    platform::set_time_scale(1);  // a sped-up clock must not shorten the next test's waits
  }
  void connect_to(const FakePhd2Server& server) {
    phd2::set_port(server.port());
    ASSERT_EQ(Connect2PHD2(), 0u);
  }
};

TEST_F(Phd2DitherTest, ConnectFailsWithNobodyListening) {
  phd2::set_port(FakePhd2Server::unused_port());
  EXPECT_EQ(Connect2PHD2(), 1u);
  char out[64];
  EXPECT_EQ(CheckPHD2Status(out), 1u);  // nothing connected: the first receive fails
  EXPECT_EQ(ControlPHD2Dither(3, 1.5), 1u);
  EXPECT_EQ(DisConnect2PHD2(), 0u);
  EXPECT_EQ(PausePHD2Dither(), 0u);
}

TEST_F(Phd2DitherTest, ConnectSkipsEventsAndMalformedLinesUntilTheVersionEvent) {
  test::LogCapture log;
  FakePhd2Server server({FakePhd2Server::send("{\"Event\":\"AppState\",\"State\":\"Stopped\"}\r\n"),
                         FakePhd2Server::send("not json at all\r\n"),
                         FakePhd2Server::send("{\"Version\":3}\r\n"),  // first member is no string
                         FakePhd2Server::send(kVersion),
                         FakePhd2Server::send("{\"Event\":\"LockPositionSet\"}\r\n")});
  connect_to(server);
  EXPECT_TRUE(log.contains("Error before: [not json at all"));
  char out[64];
  ASSERT_EQ(CheckPHD2Status(out), 0u);  // the line after the version event is still there
  EXPECT_STREQ(out, "LockPositionSet");
}

TEST_F(Phd2DitherTest, DitherSendsTheRequestAndSkipsEventsBeforeTheReply) {
  FakePhd2Server server({FakePhd2Server::send(kVersion), FakePhd2Server::read_line(),
                         FakePhd2Server::send("{\"Event\":\"GuideStep\",\"Frame\":7}\r\n"),
                         FakePhd2Server::send("{\"Event\":\"Guid"),  // an event split across packets
                         FakePhd2Server::send("ingDithered\",\"dx\":1.2}\r\n"), FakePhd2Server::send(kReply),
                         FakePhd2Server::send("{\"Event\":\"SettleDone\",\"Status\":0}\r\n")});
  connect_to(server);
  EXPECT_EQ(ControlPHD2Dither(3, 1.5), 0u);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0],
            "{\"method\": \"dither\", \"params\": [3, false, {\"pixels\": 1.5, \"time\": 8, \"timeout\": 180}], "
            "\"id\": 42}\r\n");
  char out[64];
  ASSERT_EQ(CheckPHD2Status(out), 0u);
  EXPECT_STREQ(out, "SettleDone");
}

// A process locale with a decimal comma for the life of the object: an installed one, or else
// one made for the test (only its numbers differ from POSIX). active() is false when neither
// could be had.
class CommaLocale {
 public:
  CommaLocale() {
    const char* const installed[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    for (const char* name : installed)
      if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
    if (make_one()) std::setlocale(LC_NUMERIC, "zv_TEST");
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  bool active() const { return std::localeconv()->decimal_point[0] == ','; }

 private:
  std::string dir_;

  bool make_one() {
    dir_ = ::testing::TempDir() + "zv_locales_" + std::to_string(::getpid());
    const std::string& dir = dir_;
    const std::string source = dir + "/comma.src";
    std::filesystem::create_directories(dir);
    std::ofstream(source) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                             "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    const std::string command =
        "localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" + dir + "/zv_TEST' >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());  // warns of the missing categories
    return ::setenv("LOCPATH", dir.c_str(), 1) == 0;
  }
};

TEST_F(Phd2DitherTest, SettleToleranceIsWrittenWithAPointInAnyLocale) {
  CommaLocale comma;  // before the server's thread starts: the locale is process-wide
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
  char printed[16];
  std::snprintf(printed, sizeof(printed), "%0.1f", 1.5);
  ASSERT_STREQ(printed, "1,5");
  FakePhd2Server server({FakePhd2Server::send(kVersion), FakePhd2Server::read_line(), FakePhd2Server::send(kReply)});
  connect_to(server);
  EXPECT_EQ(ControlPHD2Dither(3, 1.5), 0u);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_NE(server.received()[0].find("{\"pixels\": 1.5, "), std::string::npos) << server.received()[0];
}

// JSON has no NaN or infinity: such a tolerance is refused before anything goes out.
TEST_F(Phd2DitherTest, SettleToleranceMustBeANumber) {
  FakePhd2Server server({FakePhd2Server::send(kVersion), FakePhd2Server::read_line(), FakePhd2Server::send(kReply)});
  connect_to(server);
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(ControlPHD2Dither(3, bad), 1u) << bad;
  EXPECT_EQ(ControlPHD2Dither(2, 0.5), 0u);  // the connection is still in step
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_NE(server.received()[0].find("[2, false, {\"pixels\": 0.5, "), std::string::npos);
}

TEST_F(Phd2DitherTest, RefusedDitherIsAFailure) {
  test::LogCapture log;
  FakePhd2Server server(
      {FakePhd2Server::send(kVersion), FakePhd2Server::read_line(),
       FakePhd2Server::send("{\"jsonrpc\":\"2.0\",\"error\":{\"code\":1,\"message\":\"cannot dither when not "
                            "guiding %s%n\"},\"id\":42}\r\n")});
  connect_to(server);
  EXPECT_EQ(ControlPHD2Dither(5, 0.5), 1u);
  EXPECT_TRUE(log.contains("cannot dither when not guiding %s%n"));  // peer text is an argument, not a format
}

TEST_F(Phd2DitherTest, StatusFailsOnLinesWithoutAnEventName) {
  const std::string long_name(200, 'E');
  const std::string long_line = "{\"Event\":\"" + std::string(5000, 'x') + "\"}\r\n";
  FakePhd2Server server({FakePhd2Server::send(kVersion), FakePhd2Server::send("{oops}\r\n"),
                         FakePhd2Server::send("[1,2]\r\n"), FakePhd2Server::send("{\"id\":42}\r\n"),
                         FakePhd2Server::send(long_line), FakePhd2Server::send("{\"Event\":\"" + long_name + "\"}\r\n"),
                         FakePhd2Server::send("{\"Event\":\"Paused\"} trailing text\r\n")});
  connect_to(server);
  char out[64];
  EXPECT_EQ(CheckPHD2Status(out), 1u);  // not JSON
  EXPECT_EQ(CheckPHD2Status(out), 1u);  // not an object
  EXPECT_EQ(CheckPHD2Status(out), 1u);  // first member is a number
  EXPECT_EQ(CheckPHD2Status(out), 1u);  // longer than the line buffer: read to its end, then refused
  ASSERT_EQ(CheckPHD2Status(out), 0u);  // a long name is cut to the 64-byte buffer
  EXPECT_EQ(std::string(out), long_name.substr(0, 63));
  const auto fitting = std::make_unique<char[]>(7);  // just "Paused" and its zero: nothing more is written
  ASSERT_EQ(CheckPHD2Status(fitting.get()), 0u);
  EXPECT_STREQ(fitting.get(), "Paused");
  EXPECT_EQ(CheckPHD2Status(nullptr), 1u);
}

TEST_F(Phd2DitherTest, PeerClosingEndsTheWaitingCall) {
  FakePhd2Server server({FakePhd2Server::send(kVersion), FakePhd2Server::read_line(),
                         FakePhd2Server::send("{\"Event\":\"GuideStep\"}\r\n"), FakePhd2Server::close()});
  connect_to(server);
  EXPECT_EQ(ControlPHD2Dither(3, 1.5), 1u);
  char out[64];
  EXPECT_EQ(CheckPHD2Status(out), 1u);
}

TEST_F(Phd2DitherTest, SilentPeerTimesOut) {
  constexpr double kFast = 200;  // the 30 s reply limit passes in 150 ms
  FakePhd2Server silent({});
  phd2::set_port(silent.port());
  platform::set_time_scale(kFast);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect2PHD2(), 1u);
  EXPECT_EQ(silent.connections(), 1);
  EXPECT_TRUE(test::wait_until([&] { return silent.peer_closes() == 1; }));  // the failed connect closed it

  FakePhd2Server mute_after_version({FakePhd2Server::send(kVersion), FakePhd2Server::read_line()});
  platform::set_time_scale(1);  // connect at the pace of a loaded machine, then wait fast
  connect_to(mute_after_version);
  platform::set_time_scale(kFast);
  EXPECT_EQ(ControlPHD2Dither(1, 1.0), 1u);
  char out[64];
  EXPECT_EQ(CheckPHD2Status(out), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(Phd2DitherTest, ChattyPeerWithoutAReplyTimesOut) {
  std::vector<FakePhd2Server::Step> script{FakePhd2Server::send(kVersion), FakePhd2Server::read_line()};
  for (int i = 0; i < 2000; ++i) script.push_back(FakePhd2Server::send("{\"Event\":\"GuideStep\"}\r\n"));
  FakePhd2Server server(script);
  connect_to(server);
  platform::set_time_scale(200);
  EXPECT_EQ(ControlPHD2Dither(1, 1.0), 1u);
}

TEST_F(Phd2DitherTest, SecondConnectReplacesTheFirstConnection) {
  FakePhd2Server server({FakePhd2Server::send(kVersion)});
  connect_to(server);
  connect_to(server);
  EXPECT_EQ(server.connections(), 2);
  EXPECT_TRUE(test::wait_until([&] { return server.peer_closes() == 1; }));
  EXPECT_EQ(DisConnect2PHD2(), 0u);
  EXPECT_TRUE(test::wait_until([&] { return server.peer_closes() == 2; }));
}

TEST(Phd2ReplyParser, ReadsTheFirstMemberBounded) {
  phd2::FirstMember m;
  char error_at[8];
  const char unterminated[] = {'{', '"', 'a', '"', ':', '"', 'b', '"', '}', 'X'};  // no zero after it
  EXPECT_EQ(phd2::parse_line(unterminated, 9, &m, error_at, sizeof(error_at)), phd2::LineKind::kMember);
  EXPECT_STREQ(m.name, "a");
  EXPECT_STREQ(m.text, "b");

  const std::string broken = "{\"a\": tru and a long tail";
  EXPECT_EQ(phd2::parse_line(broken.data(), broken.size(), &m, error_at, sizeof(error_at)),
            phd2::LineKind::kNotJson);
  EXPECT_EQ(std::strlen(error_at), 7u);  // cut to the buffer

  const std::string number = "{\"jsonrpc\": 7, \"error\": {\"message\": 3}}";
  EXPECT_EQ(phd2::parse_line(number.data(), number.size(), &m, error_at, sizeof(error_at)), phd2::LineKind::kMember);
  EXPECT_FALSE(m.has_text);
  EXPECT_EQ(m.integer, 7);
  EXPECT_TRUE(m.error_reply);
  EXPECT_STREQ(m.error_message, "");

  for (const std::string empty : {"{}", "\"Version\"", "42"}) {
    EXPECT_EQ(phd2::parse_line(empty.data(), empty.size(), &m, error_at, sizeof(error_at)),
              phd2::LineKind::kNoMember)
        << empty;
  }
}

}  // namespace
}  // namespace zv
