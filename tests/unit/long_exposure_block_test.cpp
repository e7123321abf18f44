// The 8-byte long-exposure block of request 0xF0: each word as bits 15..8, 7..0, 31..24, 23..16.
#include <gtest/gtest.h>

#include <vector>

#include "camera/long_exposure_block.h"
#include "support/ddr_camera_rig.h"

namespace {

using zv::LongExposureBlock;

// The first word is vmax less 1024: 54912 - 1024 = 53888 = 0xD280, so D2 80 leads and the high
// half follows as 00 00. For 1000 the result is -24, which wraps to 0xFFFFFFE8.
TEST(LongExposureBlock, EncodesBothWordsInTheFirmwaresByteOrder) {
  struct Case {
    uint32_t vmax;
    uint32_t param;
    LongExposureBlock bytes;
  };
  const std::vector<Case> cases = {
      {0xFFFFF, 4096, {0xFB, 0xFF, 0x00, 0x0F, 0x10, 0x00, 0x00, 0x00}},  // the clamped frame
      {54912, 4096, {0xD2, 0x80, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
      {0x12345678 + 1024, 0xA1B2C3D4, {0x56, 0x78, 0x12, 0x34, 0xC3, 0xD4, 0xA1, 0xB2}},
      {1000, 0, {0xFF, 0xE8, 0xFF, 0xFF, 0, 0, 0, 0}},  // below 1024 lines the word wraps
  };
  for (const Case& c : cases) EXPECT_EQ(zv::encode_long_exposure_block(c.vmax, c.param), c.bytes) << c.vmax;
  // Compiles only while the encoder stays constexpr. 0xFFFFF - 1024 = 0xFFBFF, whose bits 23..16
  // are 0x0F.
  static_assert(zv::encode_long_exposure_block(0xFFFFF)[3] == 0x0F);
}

TEST(LongExposureBlock, GoesOutAsOneVendorRequest) {
  zv::test::DdrCameraRig rig;
  EXPECT_EQ(zv::send_long_exposure_block(rig.cam, rig.handle, zv::encode_long_exposure_block(0xFFFFF), 0x305D), 0);
  const auto sent = rig.device->trace().controls(0xF0);
  ASSERT_EQ(sent.size(), 1u);
  // 0x40 is a host-to-device vendor request addressed to the device; the last argument of the send
  // travels as the index.
  EXPECT_EQ(sent[0].setup.request_type, 0x40);
  EXPECT_EQ(sent[0].setup.value, 0);
  EXPECT_EQ(sent[0].setup.index, 0x305D);
  EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0xFB, 0xFF, 0x00, 0x0F, 0x10, 0x00, 0x00, 0x00}));
}

}  // namespace
