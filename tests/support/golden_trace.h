// Golden request traces: what a camera model sent its simulated camera in a scenario (open,
// init, exposure, region, gain ...), kept as text in tests/golden/<family>/<MODEL>.trace and
// compared line by line.
//
// Format: lines starting with '#' are comments; every other line is one transfer the device
// handled, in order:
//
//   ctl <bmRequestType> <bRequest> v=<wValue> i=<wIndex> n=<wLength> <status> [<bytes>]
//   out ep=<endpoint> n=<bytes moved> <status> [<bytes>]
//
// all numbers in hex, every data byte written (OUT data; for IN control transfers the bytes the
// camera answered). Bulk and interrupt IN reads are left out: how many a reader issues depends
// on the scheduler, not on the model. Times are left out for the same reason; the order stays.
//
// Re-recording: run the test with ZORVEX_RECORD_GOLDEN=1 in the environment; each golden the
// test compares is then written from the trace instead (the test says so and passes). Review the
// diff of tests/golden/ before committing it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "sim/trace.h"

namespace zv::test {

// The golden lines of a trace.
std::string golden_lines(const std::vector<sim::TraceEntry>& entries);
// The control transfers of a trace but those of the requests left out (a polled level read).
std::vector<sim::TraceEntry> controls_but(const sim::RequestTrace& trace, std::initializer_list<uint8_t> left_out);

// Compares `trace` (golden_lines) with tests/golden/<name>, or records it there when
// ZORVEX_RECORD_GOLDEN is set. A failure names the first line that differs.
void expect_golden_trace(const std::string& name, const std::string& scenario, const std::string& trace);

}  // namespace zv::test
