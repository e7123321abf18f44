// A recording mock of the exports the camera plug-in calls. The plug-in's tests link it in place
// of the library: each call is recorded as "Name(arguments)" and answered as the test scripts.
// One mock per process (each test case runs in its own process); it may be called from several
// threads, and its script is set before the plug-in runs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zorvex.h"

namespace zv::test {

// "GAIN", "COOLER", "CAM_GUIDERPORT", ...: how a control appears in a recorded call.
std::string control_name(CONTROL_ID control);

// A recorded SetZORVEXParam call, as the mock writes it.
std::string set_param(uint64_t handle, CONTROL_ID control, double value);

struct ChipInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  double pixel_width = 0;
  double pixel_height = 0;
  uint32_t bits = 16;
};

// What GetZORVEXSingleFrame answers. Width and height 0 echo the request.
struct FrameAnswer {
  uint32_t result = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 16;
  uint32_t channels = 1;
  std::vector<uint8_t> data = {};  // copied into the caller's buffer, at most the memory length
};

struct StatusAnswer {
  uint32_t result = 0;
  char slot = '0';
};

struct Range {
  double min = 0;
  double max = 0;
  double step = 0;
};

struct MockScript {
  uint32_t scan_result = 1;
  std::vector<std::string> ids = {"KITE-1"};  // GetZORVEXId(i): ids[i]; "" or beyond: ZORVEX_ERROR
  uint64_t open_handle = 7;                   // for a listed id; 0: the open fails
  uint16_t read_mode_result = 0;
  uint32_t stream_mode_result = 0;
  uint32_t init_result = 0;
  std::map<CONTROL_ID, uint32_t> available;  // IsZORVEXControlAvailable; missing: ZORVEX_ERROR
  ChipInfo chip{.width = 640, .height = 480, .pixel_width = 3.76, .pixel_height = 3.76, .bits = 16};
  uint32_t mem_length = 640 * 480 * 2;
  uint32_t exposure_result = 0;
  FrameAnswer frame;
  std::map<CONTROL_ID, double> params;  // GetZORVEXParam
  std::map<CONTROL_ID, Range> ranges;   // GetZORVEXParamMinMaxStep; missing: ZORVEX_ERROR
  std::deque<StatusAnswer> wheel;       // GetZORVEXCFWStatus in turn, then wheel_after
  StatusAnswer wheel_after{.result = 0, .slot = '0'};
  uint32_t firmware_result = 0;
  uint8_t firmware[2] = {0x43, 0x1B};
  uint32_t sdk_version[4] = {20, 2, 3, 0};
  // The before-open tables by id.
  std::map<std::string, Range> gain_ranges;
  std::map<std::string, Range> offset_ranges;
  std::map<std::string, std::vector<std::string>> read_modes;
};

class MockApi {
 public:
  // The script the next calls answer by; change it only while the plug-in is not running.
  MockScript script;

  std::vector<std::string> calls() const;
  // The calls whose name is one of these, in order.
  std::vector<std::string> calls_of(const std::vector<std::string>& names) const;
  int count(const std::string& name) const;
  void clear_calls();
  std::vector<std::string> log_lines() const;

  // Used by the mock's exports.
  void record(std::string call);
  void record_log(std::string line);
  std::mutex& mutex() { return mutex_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> log_;
};

MockApi& mock_api();

}  // namespace zv::test
