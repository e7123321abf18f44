/*
 * Turns a simulated camera's trace into text lines and compares them with a stored file, or writes
 * that file when recording. golden_lines() formats the control and bulk-out entries, and
 * expect_golden_trace() checks the result line by line. controls_but() can thin a trace
 * beforehand, since its result has the type golden_lines() takes.
 */
#include "support/golden_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zv::test {
namespace {

// Two upper-case digits a byte, parted by spaces: {0x0A, 0xFF} gives "[0A FF]" and no data gives
// "[]". The longest piece, a space and two digits, fills the four chars with its terminator.
std::string hex_bytes(const std::vector<uint8_t>& data) {
  std::string out = "[";
  for (size_t i = 0; i < data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
    out += byte;
  }
  return out + "]";
}

// Whatever is not a control transfer is written as "out", so the caller must filter out other
// kinds first, as golden_lines() does.
std::string line_of(const sim::TraceEntry& e) {
  char head[96];
  if (e.kind == sim::TraceEntry::Kind::Control)
    std::snprintf(head, sizeof head, "ctl %02X %02X v=%04X i=%04X n=%X", e.setup.request_type, e.setup.request,
                  e.setup.value, e.setup.index, e.setup.length);
  else
    std::snprintf(head, sizeof head, "out ep=%02X n=%zX", e.endpoint, e.length);
  return std::string(head) + " " + usb::status_name(e.status) + " " + hex_bytes(e.data);
}

// Drops blank lines and comments, so the header written on recording never counts as a transfer.
std::vector<std::string> significant_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

}  // namespace

std::string golden_lines(const std::vector<sim::TraceEntry>& entries) {
  std::string out;
  for (const sim::TraceEntry& e : entries)
    if (e.kind == sim::TraceEntry::Kind::Control || e.kind == sim::TraceEntry::Kind::PipeOut) out += line_of(e) + "\n";
  return out;
}

void expect_golden_trace(const std::string& name, const std::string& scenario, const std::string& trace) {
  const std::filesystem::path path = std::filesystem::path(ZORVEX_GOLDEN_DIR) / name;
  // Only the variable's presence matters; even an empty value or 0 switches to recording, which
  // overwrites the file and compares nothing.
  if (std::getenv("ZORVEX_RECORD_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "# " << name << ": " << scenario << "\n"
                        << "# Recorded from the simulator (tests/support/golden_trace.h has the format).\n"
                        << trace;
    std::cout << "recorded " << path << "\n";
    return;
  }
  std::ifstream file(path);
  // ASSERT returns from this function only; the calling test runs on unless it checks for the
  // failure.
  ASSERT_TRUE(file) << "no golden " << path << "; record it with ZORVEX_RECORD_GOLDEN=1";
  std::stringstream golden;
  golden << file.rdbuf();
  const auto want = significant_lines(golden.str());
  const auto got = significant_lines(trace);
  // The shared length is compared first, and the first difference ends the function. The counts
  // are checked only when that part agrees: five lines against a golden of seven report "fewer" if
  // the five match.
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i)
    ASSERT_EQ(got[i], want[i]) << name << ": transfer " << i + 1 << " differs";
  EXPECT_EQ(got.size(), want.size()) << name << ": " << (got.size() > want.size() ? "more" : "fewer")
                                     << " transfers than the golden";
}

std::vector<sim::TraceEntry> controls_but(const sim::RequestTrace& trace, std::initializer_list<uint8_t> left_out) {
  std::vector<sim::TraceEntry> out;
  for (const sim::TraceEntry& e : trace.entries()) {
    if (e.kind != sim::TraceEntry::Kind::Control) continue;
    // Matches the request number alone, so both directions of a listed request are left out.
    if (std::find(left_out.begin(), left_out.end(), e.setup.request) == left_out.end()) out.push_back(e);
  }
  return out;
}

}  // namespace zv::test
