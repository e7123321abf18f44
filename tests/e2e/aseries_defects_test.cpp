// The A-series through the exports and the camera object: the defect-column record of the simulated
// EEPROM repairs the delivered frame at 1x1 and at a 2x2 window (each listed sample becomes the mean
// of its halved left and right neighbours) and leaves the resized 3x3 frame alone; the PWM the
// camera reports from the status drive byte under firmware regulation; and a frame read with no
// frame on its way answers -1 and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cameras/ccd/zorabase.h"
#include "e2e/ccd_rig.h"
#include "sdk/device_table.h"
#include "sim/defect_column_record.h"
#include "zorvex.h"

namespace {

using zv::test::CcdFrame;

// Where a record entry must land in the delivered region: column (and the next for two columns),
// rows first .. end - 1.
struct AseriesRepairedSpan {
  uint32_t column, first_row, end_row;
  bool two_columns = false;
};

struct AseriesDefectCase {
  const char* name;
  const char* model;
  uint32_t bin, x, y, w, h;
  zv::sim::DefectColumn entry;
  std::optional<AseriesRepairedSpan> repaired;  // none: the frame is delivered as read
};

uint16_t AseriesSample(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[2 * at] | (bytes[2 * at + 1] << 8));
}

void AseriesStore(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  bytes[2 * at] = static_cast<uint8_t>(v & 0xFF);
  bytes[2 * at + 1] = static_cast<uint8_t>(v >> 8);
}

// The repaired samples of a 16-bit frame `w` samples wide, from their unrepaired neighbours: one
// column takes half of each neighbour; two columns take two thirds of the nearer neighbour and a
// third of the farther, each truncated.
void AseriesRepair(std::vector<uint8_t>& bytes, uint32_t w, const AseriesRepairedSpan& span) {
  for (uint32_t row = span.first_row; row < span.end_row; ++row) {
    const size_t at = size_t{row} * w + span.column;
    const uint32_t l = AseriesSample(bytes, at - 1);
    if (!span.two_columns) {
      AseriesStore(bytes, at, (l >> 1) + (AseriesSample(bytes, at + 1) >> 1));
      continue;
    }
    const uint32_t r = AseriesSample(bytes, at + 2);
    AseriesStore(bytes, at, 2 * l / 3 + r / 3);
    AseriesStore(bytes, at + 1, 2 * r / 3 + l / 3);
  }
}

class AseriesDefects : public zv::test::CcdCamera {
 protected:
  ZORABASE& camera() const { return dynamic_cast<ZORABASE&>(*cydev[0].camera); }

  // Opens the model with `entries` in its EEPROM record, sets the window and reads one frame.
  CcdFrame FrameWith(const AseriesDefectCase& c, std::vector<zv::sim::DefectColumn> entries) {
    if (handle_ != 0) CloseZORVEX(handle_);
    handle_ = 0;
    before_plug_ = [entries](zv::sim::SimDevice& device) { zv::sim::write_defect_column_record(device, 10, entries); };
    Open(c.model);
    if (HasFatalFailure()) return {};
    Window(c.bin, c.x, c.y, c.w, c.h);
    if (HasFatalFailure()) return {};
    return Single(size_t{c.w} * c.h * 2);
  }
};

TEST_F(AseriesDefects, RecordRepairsTheUnresizedFramesOnly) {
  const AseriesDefectCase cases[] = {
      {"whole 1x1 frame", "TAMARACKA", 1, 0, 0, 3072, 2240, {100, 10, 50, 1}, AseriesRepairedSpan{100, 10, 50}},
      // The window starts at sensor (20, 40); sensor columns 81 and 82 are binned columns 30 and
      // 31, rows 44 .. 49 binned rows 2 .. 4.
      {"2x2 window", "TAMARACKA", 2, 10, 20, 100, 50, {81, 44, 50, 2}, AseriesRepairedSpan{30, 2, 5, true}},
      {"3x3 resized", "IOLITEA", 3, 0, 0, 300, 200, {101, 10, 50, 2}, std::nullopt},
  };
  for (const AseriesDefectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A resized frame is compared with the same camera's first frame read without a record.
    std::vector<uint8_t> expected;
    if (!c.repaired) {
      const CcdFrame clean = FrameWith(c, {});
      ASSERT_EQ(clean.result, ZORVEX_SUCCESS);
      expected = clean.bytes;
    }
    const CcdFrame f = FrameWith(c, {c.entry});
    ASSERT_EQ(f.result, ZORVEX_SUCCESS);
    ASSERT_EQ(camera().DefectColumnTable.count, 1u) << "the record is read at init";
    ASSERT_EQ(f.w, c.w);
    ASSERT_EQ(f.h, c.h);
    if (c.repaired) {
      expected = zv::test::expected_region(model(), c.x, 24 / c.bin, c.w, c.h, 16);
      ASSERT_FALSE(expected.empty());
      const std::vector<uint8_t> unrepaired = expected;
      AseriesRepair(expected, c.w, *c.repaired);
      ASSERT_NE(expected, unrepaired) << "the scene must show the repair";
    }
    EXPECT_EQ(zv::test::first_difference(expected, f.bytes), "equal");
  }
}

// Under firmware regulation the drive byte (127 off .. 0 full) is reported as 0 .. 255.
TEST_F(AseriesDefects, FirmwareRegulatedPwmFromTheDriveByte) {
  ASSERT_NO_FATAL_FAILURE(Open("TAMARACKA"));
  ASSERT_EQ(camera().aseries_profile().cooler, zv::ccd::AseriesCooler::kFirmwareRead);
  const struct {
    uint8_t raw;
    double reported;
  } cases[] = {{0, 255}, {127, 0}, {100, 55}};
  for (const auto& c : cases) {
    model().hold_drive_byte(c.raw);
    ASSERT_EQ(ControlZORVEXTemp(handle_, -10), ZORVEX_SUCCESS);
    EXPECT_EQ(GetZORVEXParam(handle_, CONTROL_COOLPWM), c.reported) << "drive byte " << int{c.raw};
  }
}

TEST_F(AseriesDefects, GetSingleFrameWithNoFrameQueuedAnswersMinusOneAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open("TEAKA"));
  ASSERT_NO_FATAL_FAILURE(Window(2, 0, 0, 64, 64));
  std::vector<uint8_t> buffer(64 * 64 * 2, CcdFrame::kFill);
  uint32_t w = CcdFrame::kUnset, h = CcdFrame::kUnset, bpp = CcdFrame::kUnset, channels = CcdFrame::kUnset;
  EXPECT_EQ(camera().GetSingleFrame(handle_, &w, &h, &bpp, &channels, buffer.data()), -1);
  EXPECT_EQ(w, CcdFrame::kUnset);
  EXPECT_EQ(h, CcdFrame::kUnset);
  EXPECT_EQ(bpp, CcdFrame::kUnset);
  EXPECT_EQ(channels, CcdFrame::kUnset);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == CcdFrame::kFill; }));
}

}  // namespace
