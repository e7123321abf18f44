#include "e2e/sequenced_api_rig.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/series_framing.h"

namespace zv::test {
namespace {

// ACACIA writes no FPGA window: its DDR frame is 4968 wide and the sensor's 3346 lines + 32 high.
// MIMOSA's single window is 925 units by 4976 lines, of which the host keeps 4956; WALNUT's 757
// units by 4134 lines, of which the image is the first 4084. HEMLOCK reads 761 units by the lines
// + 144 and starts the image 76 lines in; BAOBAB 632 units by the lines + 50, 12 lines in.
// clang-format off
constexpr SequencedModel kSequencedModels[] = {
    {"ACACIAC", "ACACIAC", 4041, 0xC166, 0, 1, 4968, 3378, 0, 4, 82},
    {"MIMOSAC", "MIMOSAC", 4043, 0xC368, 0, 1, 7400, 4956, 0, 4, 48},
    {"MIMOSAPROC", "MIMOSAC", 4066, 0xC36A, 0, 1, 7400, 4956, 0, 4, 48},
    {"HEMLOCKC", "HEMLOCKC", 4048, 0xC248, 0, 1, 6088, 4052, 76, 54, 104},
    {"BAOBABC", "BAOBABC", 4051, 0xC168, 0, 1, 5040, 3346, 12, 4, 70},
    {"WALNUTC", "WALNUTC", 4053, 0xC129, 0, 1, 6056, 4084, 0, 4, 48},
};
// clang-format on

}  // namespace

void PrintTo(const SequencedModel& model, std::ostream* os) { *os << model.model; }

std::span<const SequencedModel> sequenced_models() { return kSequencedModels; }

const SequencedModel& sequenced_model(const std::string& name) {
  const auto* it = std::find_if(std::begin(kSequencedModels), std::end(kSequencedModels),
                                [&](const SequencedModel& m) { return name == m.model; });
  if (it == std::end(kSequencedModels)) throw std::invalid_argument("not a sequenced model: " + name);
  return *it;
}

size_t CountLines(const LogCapture& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& want, const uint8_t* got) {
  if (std::memcmp(want.data(), got, want.size()) == 0) return ::testing::AssertionSuccess();
  const auto at = std::mismatch(want.begin(), want.end(), got);
  const auto offset = static_cast<size_t>(at.first - want.begin());
  return ::testing::AssertionFailure() << "first difference at byte " << offset << " of " << want.size()
                                       << ": expected " << int{*at.first} << ", got " << int{*at.second};
}

uint64_t SequencedApiRig::LastDdrFrame() const {
  const uint64_t next = ddr().next_frame_number();
  return next == 0 ? 0 : next - 1;
}

std::vector<uint8_t> SequencedApiRig::DdrRegion(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
  // The DDR frames carry no end marker over the image.
  return Region(camera().usb3().format(), sim::Framing{}, LastDdrFrame(), x, y, w, h);
}

::testing::AssertionResult SequencedApiRig::IsRegionOfTheDdrFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
  if (frame_.size() < size_t{w} * h * 2) return ::testing::AssertionFailure() << "the buffer is too small";
  size_t at = 0;
  if (RegionMatches(camera().usb3().format(), sim::Framing{}, LastDdrFrame(), x, y, w, h, frame_.data(), &at))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at byte " << at << " of " << size_t{w} * h * 2
                                       << ", got " << int{frame_[at]};
}

bool SequencedApiRig::IsRegionOfALiveFrame(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bin,
                                           FrameOrigin origin) const {
  return IsRegionOfAFrame(camera().usb3().format(), *sim::SeriesFraming(product_id()),
                          camera().usb3().stream().next_frame_number(), x, y, w, h, bin, origin);
}

}  // namespace zv::test
