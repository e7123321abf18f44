// Decodes a fuzzed firmware-date answer the way the factory's check does, for USB2 and USB3
// cameras, and compares it with a fuzzed required date: the order must be a strict one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "camera/firmware_date.h"

namespace {

using zv::fuzz::check;

constexpr size_t kAnswerBytes = 10;
constexpr uint8_t kUsb2Wrap = 3;
constexpr uint8_t kUsb3Wrap = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool fx3 = in.ConsumeBool();
  const zv::FirmwareDay need{in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
  std::vector<uint8_t> answer = in.ConsumeBytes<uint8_t>(kAnswerBytes);
  answer.resize(kAnswerBytes);
  const uint8_t year = fx3 ? answer[0] : 0;
  if (fx3) zv::pack_fx3_firmware_date(answer.data());
  const zv::FirmwareDay have = zv::decode_firmware_date(answer.data(), fx3 ? kUsb3Wrap : kUsb2Wrap, year);
  check(have.month >= 0 && have.month < 16 && have.day >= 0 && have.day < 256 && have.year >= 0 && have.year < 256);
  check(!(zv::firmware_older(have, need) && zv::firmware_older(need, have)));
  check(!zv::firmware_older(have, have));
  return 0;
}
