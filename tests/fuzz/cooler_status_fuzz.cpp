// Decodes a fuzzed cooler status block (as long as the model's interrupt read, never shorter
// than the decoded bytes) into the thermistor reading, its millivolts and its temperature: the
// temperature is always a finite value inside the thermistor's range, and a fuzzed target
// temperature always gives a finite set point for the regulator.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "transport/conversions.h"

namespace {

using zv::fuzz::check;

constexpr double kMillivoltPerCount = 1.024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const double target = in.ConsumeFloatingPoint<double>();
  std::vector<uint8_t> block = in.ConsumeRemainingBytes<uint8_t>();
  block.resize(std::max(block.size(), zv::kCoolerStatusBytes));
  const zv::CoolerStatusBlock status = zv::decode_cooler_status(block.data());
  const double celsius = zv::millivolt_to_celsius(status.raw * kMillivoltPerCount);
  const double coldest = zv::resistance_to_celsius(zv::kThermistorMaxKohm);
  const double warmest = zv::resistance_to_celsius(zv::kThermistorMinKohm);
  check(std::isfinite(celsius) && celsius >= coldest && celsius <= warmest);
  if (std::isfinite(target)) check(std::isfinite(zv::celsius_to_millivolt(target)));
  return 0;
}
