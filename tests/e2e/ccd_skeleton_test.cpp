// The CCD classes that do no USB input or output: no discovery reaches them, so each is made by
// the factory into a record, then opened and initialised through the exports like any camera. It
// reports its geometry, applies its bin rows and its strip, and reads no frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <png.h>

#include "camera/zorbase.h"
#include "sdk/camera_factory.h"
#include "sdk/device_table.h"
#include "support/clock_fixture.h"
#include "support/frame_buffer.h"
#include "zorvex.h"

namespace {

constexpr uint64_t kSkeletonHandle = 0x5CE1;

struct SkeletonArea {
  uint32_t x, y, w, h;
  bool operator==(const SkeletonArea&) const = default;
};

struct SkeletonRow {
  int32_t type;
  const char* name;
  uint32_t width, height;  // the sensor
  double chip_w, chip_h, pixel;
  uint32_t bits;
  // The 1x1 row InitZORVEX applies; HELIODOLOMITE's sequence ends at its exposure setter's -1.
  SkeletonArea effective_after_init;
};

const SkeletonRow kSkeletons[] = {
    {9001, "HELIOAGATEG", 3584, 2574, 17.96, 13.52, 5.4, 16, {40, 40, 3336, 2496}},
    {908, "HELIODOLOMITE", 4928, 3264, 17.96, 13.52, 5.4, 8, {0, 0, 0, 0}},
    {9004, "HALITEG", 3378, 2560, 17.96, 13.52, 5.4, 16, {30, 12, 1000, 1000}},
    {9008, "JADEG", 4960, 3328, 17.96, 13.52, 5.4, 16, {30, 12, 1000, 1000}},
    {9010, "BERYLG", 3584, 2728, 17.96, 13.52, 5.4, 16, {30, 12, 1000, 1000}},
    {9011, "SPRUCEGX", 1280, 1024, 17.96, 13.52, 5.4, 16, {30, 12, 1000, 1000}},
    {9013, "SUMACGX", 8400, 6220, 49.1, 36.8, 6.0, 16, {40, 40, 3336, 2496}},
};

class SkeletonCcdClass : public zv::test::ClockTest {
 protected:
  ~SkeletonCcdClass() override {
    if (handle_ != 0) CloseZORVEX(handle_);
    ResetCyDev(0);
  }

  // The class of the type, made into record 0, opened and initialised.
  ZORBASE& Open(int32_t type) {
    ResetCyDev(0);
    EXPECT_EQ(InitZORVEXClass(type, 0), 0) << type;
    // No device: the record needs only a handle, and the camera no USB kit to bind.
    cydev[0].handle = kSkeletonHandle;
    if (cydev[0].camera != nullptr) cydev[0].camera->usbtype = 0;
    handle_ = OpenZORVEX(cydev[0].camid);
    EXPECT_EQ(handle_, kSkeletonHandle) << cydev[0].camid;
    EXPECT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    return *cydev[0].camera;
  }

  SkeletonArea Effective() const {
    SkeletonArea a{};
    GetZORVEXEffectiveArea(handle_, &a.x, &a.y, &a.w, &a.h);
    return a;
  }
  SkeletonArea Overscan() const {
    SkeletonArea a{};
    GetZORVEXOverScanArea(handle_, &a.x, &a.y, &a.w, &a.h);
    return a;
  }

  uint64_t handle_ = 0;
};

TEST_F(SkeletonCcdClass, EachTypeOpensInitialisesReportsItsGeometryAndReadsNoFrame) {
  for (const SkeletonRow& row : kSkeletons) {
    SCOPED_TRACE(row.name);
    ZORBASE& camera = Open(row.type);
    const zv::CamTypeInfo* info = zv::FindCamType(static_cast<int32_t>(camera.camtype));
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->className, row.name);

    double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
    uint32_t w = 0, h = 0, bpp = 0;
    ASSERT_EQ(GetZORVEXChipInfo(handle_, &chipw, &chiph, &w, &h, &pixelw, &pixelh, &bpp), ZORVEX_SUCCESS);
    EXPECT_DOUBLE_EQ(chipw, row.chip_w);
    EXPECT_DOUBLE_EQ(chiph, row.chip_h);
    EXPECT_EQ(w, row.width);
    EXPECT_EQ(h, row.height);
    EXPECT_DOUBLE_EQ(pixelw, row.pixel);
    EXPECT_DOUBLE_EQ(pixelh, row.pixel);
    EXPECT_EQ(bpp, row.bits);
    EXPECT_EQ(Effective(), row.effective_after_init);
    EXPECT_EQ(IsZORVEXControlAvailable(handle_, CONTROL_EXPOSETIME), 0u);
    double min = 0, max = 0, step = 0;
    ASSERT_EQ(GetZORVEXParamMinMaxStep(handle_, CONTROL_EXPOSETIME, &min, &max, &step), ZORVEX_SUCCESS);
    EXPECT_EQ((std::vector<double>{min, max, step}), (std::vector<double>{1000, 3.6e9, 1000}));

    // Exposing succeeds; reading answers ZORVEX_ERROR and leaves the buffer and sizes alone.
    EXPECT_EQ(camera.BeginSingleExposure(handle_), 0);
    std::vector<uint8_t> frame(64, 0x5A);
    uint32_t fw = 7, fh = 7, fbpp = 7, fch = 7;
    EXPECT_EQ(camera.GetSingleFrame(handle_, &fw, &fh, &fbpp, &fch, frame.data()), static_cast<int32_t>(ZORVEX_ERROR));
    EXPECT_EQ((std::vector<uint32_t>{fw, fh, fbpp, fch}), (std::vector<uint32_t>{7, 7, 7, 7}));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0x5A; }));
    CloseZORVEX(handle_);
    handle_ = 0;
  }
}

// The exported read gives up on a class that never delivers, and writes nothing into the buffer.
TEST_F(SkeletonCcdClass, TheExportedSingleFrameGivesUpWithAnError) {
  set_scale(200);
  Open(9004);
  ASSERT_EQ(ExpZORVEXSingleFrame(handle_), ZORVEX_SUCCESS);
  std::vector<uint8_t> frame(64, 0x5A);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  EXPECT_EQ(GetZORVEXSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), ZORVEX_ERROR);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0x5A; }));
}

struct SkeletonBinCase {
  int32_t type;
  uint32_t xbin, ybin;
  uint32_t bin;               // camxbin = camybin after the call
  uint32_t camx, camy;        // the image after the call
  SkeletonArea effective, overscan;
};

TEST_F(SkeletonCcdClass, BinRequestsTakeTheirRowAndAnswerMinusOne) {
  const SkeletonBinCase cases[] = {
      // JADEG's 3x3 has no row of its own: the default, 8x8.
      {9008, 3, 3, 8, 4960, 3328, {16, 11, 600, 600}, {600, 7, 5, 600}},
      {9008, 4, 4, 4, 4960, 3328, {16, 11, 600, 600}, {600, 7, 5, 600}},
      // Only square requests count: 1x2 takes the default row in every class.
      {9008, 1, 2, 8, 4960, 3328, {16, 11, 600, 600}, {600, 7, 5, 600}},
      {9010, 3, 3, 4, 3584, 2728, {16, 11, 600, 600}, {600, 7, 5, 600}},
      {9011, 1, 2, 4, 1280, 1024, {16, 11, 600, 600}, {600, 7, 5, 600}},
      {9011, 2, 2, 2, 1280, 1024, {20, 20, 1000, 1000}, {1000, 15, 20, 1000}},
      {9001, 2, 2, 2, 1792, 1287, {24, 17, 1668, 1248}, {1750, 15, 20, 1200}},
      {9001, 1, 2, 4, 896, 644, {16, 11, 832, 624}, {876, 7, 5, 600}},
      {9004, 1, 1, 1, 3392, 2560, {30, 12, 1000, 1000}, {1000, 11, 30, 1000}},
      {9004, 2, 2, 2, 1696, 1280, {20, 20, 1000, 1000}, {1000, 15, 20, 1000}},
      {9004, 3, 3, 4, 848, 640, {16, 11, 600, 600}, {600, 7, 5, 600}},
      {9013, 1, 1, 1, 8400, 6220, {40, 40, 3336, 2496}, {1000, 11, 30, 1000}},
      {9013, 4, 4, 4, 896, 644, {16, 11, 832, 624}, {876, 7, 5, 600}},
  };
  for (const SkeletonBinCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.xbin) + "x" + std::to_string(c.ybin));
    ZORBASE& camera = Open(c.type);
    EXPECT_EQ(SetZORVEXBinMode(handle_, c.xbin, c.ybin), ZORVEX_ERROR);
    EXPECT_EQ(camera.camxbin, c.bin);
    EXPECT_EQ(camera.camybin, c.bin);
    EXPECT_EQ(camera.camx, c.camx);
    EXPECT_EQ(camera.camy, c.camy);
    EXPECT_EQ(Effective(), c.effective);
    EXPECT_EQ(Overscan(), c.overscan);
    CloseZORVEX(handle_);
    handle_ = 0;
  }
}

TEST_F(SkeletonCcdClass, HelioDolomiteKeepsItsGeometryOnBinAndStripCalls) {
  ZORBASE& camera = Open(908);
  // Any window is the whole image.
  ASSERT_EQ(SetZORVEXResolution(handle_, 10, 20, 100, 200), ZORVEX_SUCCESS);
  EXPECT_EQ((std::vector<uint32_t>{camera.roixstart, camera.roiystart, camera.roixsize, camera.roiysize}),
            (std::vector<uint32_t>{0, 0, 4928, 3264}));
  EXPECT_EQ(Effective(), (SkeletonArea{0, 0, 4928, 3264}));
  EXPECT_EQ(SetZORVEXBinMode(handle_, 2, 2), ZORVEX_SUCCESS);
  EXPECT_EQ(SetZORVEXFocusSetting(handle_, 0, 300), ZORVEX_SUCCESS);
  EXPECT_EQ((std::vector<uint32_t>{camera.camxbin, camera.camx, camera.camy}), (std::vector<uint32_t>{1, 4928, 3264}));
  EXPECT_EQ(Overscan(), (SkeletonArea{7, 480, 874, 4}));
  EXPECT_EQ(camera.SetChipGain(handle_, 7), -1);  // stored, and still refused
  EXPECT_EQ(camera.camgain.load(), 7.0);
  EXPECT_EQ(camera.GetLiveFrame(handle_, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(SkeletonCcdClass, TheStripSetsSkipsAroundFourTimesTheRowAndSendsNothing) {
  struct Case {
    uint32_t row;
    uint16_t top, bottom;
  };
  const Case cases[] = {{10, 0, 2374}, {100, 300, 1874}, {600, 2474, 0}};
  ZORBASE& camera = Open(9010);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_EQ(SetZORVEXFocusSetting(handle_, 0, c.row), ZORVEX_SUCCESS);
    EXPECT_EQ(camera.ccdreg.SKIP_TOP, c.top);
    EXPECT_EQ(camera.ccdreg.SKIP_BOTTOM, c.bottom);
  }
  const CCDREG& r = camera.ccdreg;
  EXPECT_EQ((std::vector<uint32_t>{r.ExtraPixels, r.HBIN, r.VBIN, r.LineSize, r.VericalSize, r.Reg32, r.Speed,
                                   r.Reg36, r.Reg46}),
            (std::vector<uint32_t>{1120, 1, 1, 3584, 200, 0, 1, 0, 20}));
  EXPECT_EQ((std::vector<uint32_t>{camera.camx, camera.camy, camera.camxbin, camera.psize}),
            (std::vector<uint32_t>{3584, 200, 1, 7168}));
  EXPECT_EQ(Effective(), (SkeletonArea{0, 0, 3584, 200}));
  EXPECT_EQ(Overscan(), (SkeletonArea{7, 480, 874, 4}));
}

TEST_F(SkeletonCcdClass, ExposureUnitsSpeedLimitsAndReapplyingKeepTheExposure) {
  {
    ZORBASE& helio = Open(9001);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2000000), ZORVEX_SUCCESS);
    EXPECT_EQ(helio.camtime.load(), 2000.0);  // milliseconds
    // Re-applying hands the stored milliseconds back as microseconds: never divided twice.
    EXPECT_EQ(helio.ReSetParams2cam(handle_), 0);
    EXPECT_EQ(InitZORVEX(handle_), ZORVEX_SUCCESS);
    EXPECT_EQ(helio.camtime.load(), 2000.0);
    EXPECT_EQ(helio.SetChipSpeed(handle_, 2), -1);
    EXPECT_EQ(helio.usbspeed, 1u);
    CloseZORVEX(handle_);
  }
  {
    ZORBASE& sumac = Open(9013);
    ASSERT_EQ(SetZORVEXParam(handle_, CONTROL_EXPOSETIME, 2000000), ZORVEX_SUCCESS);
    EXPECT_EQ(sumac.camtime.load(), 2000000.0);  // microseconds
    EXPECT_EQ(sumac.ReSetParams2cam(handle_), 0);
    EXPECT_EQ(sumac.camtime.load(), 2000000.0);
    CloseZORVEX(handle_);
  }
  ZORBASE& halite = Open(9004);
  EXPECT_EQ(halite.SetChipSpeed(handle_, 2), 0);
  EXPECT_EQ(halite.usbspeed, 2u);
  EXPECT_EQ(halite.ccdreg.Speed, 2);
  EXPECT_EQ(halite.SetChipSpeed(handle_, 3), -1);
  EXPECT_EQ(halite.usbspeed, 2u);
}

// An 8-bit grey picture as a PNG file's bytes, written by libpng; empty when it fails.
std::vector<uint8_t> GreyPng(const cv::Mat& picture) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
          auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.cols), static_cast<png_uint_32>(picture.rows), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.rows; ++y) png_write_row(png, picture.ptr<uint8_t>(y));
    png_write_end(png, nullptr);
  } else {
    out.clear();
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

// Nothing fills HELIODOLOMITE's frame buffer, so what it holds decodes to no picture; a picture
// of another size is refused as well, without a byte written (the address sanitizer sees a write
// past the small buffer). Only a grey picture of the frame's exact size is delivered.
TEST_F(SkeletonCcdClass, HelioDolomiteDeliversOnlyAPictureOfItsFrameSize) {
  ZORBASE& camera = Open(908);
  const auto put_encoded = [&](const cv::Mat& picture) {
    const std::vector<uint8_t> encoded = GreyPng(picture);
    ASSERT_FALSE(encoded.empty());
    ASSERT_LE(encoded.size(), size_t{4928} * 3264);
    std::memcpy(camera.rawbuffer, encoded.data(), encoded.size());
  };
  struct Case {
    const char* what;
    cv::Mat picture;  // empty: the buffer as it is
  };
  const Case refused[] = {{"nothing", cv::Mat()}, {"a small picture", cv::Mat(4, 4, CV_8UC1, cv::Scalar(9))}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    if (!c.picture.empty()) put_encoded(c.picture);
    std::vector<uint8_t> frame(16, 0x5A);
    uint32_t w = 7, h = 7, bpp = 7, channels = 7;
    EXPECT_EQ(camera.GetSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()),
              static_cast<int32_t>(ZORVEX_ERROR));
    EXPECT_EQ((std::vector<uint32_t>{w, h, bpp, channels}), (std::vector<uint32_t>{7, 7, 7, 7}));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0x5A; }));
  }
  cv::Mat whole(3264, 4928, CV_8UC1, cv::Scalar(3));
  whole.at<uint8_t>(3263, 4927) = 200;
  put_encoded(whole);
  zv::test::FrameBuffer frame(size_t{4928} * 3264);
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  ASSERT_EQ(camera.GetSingleFrame(handle_, &w, &h, &bpp, &channels, frame.data()), 0);
  EXPECT_EQ((std::vector<uint32_t>{w, h, bpp, channels}), (std::vector<uint32_t>{4928, 3264, 8, 1}));
  EXPECT_EQ(frame[0], 3);
  EXPECT_EQ(frame[frame.size() - 1], 200);
}

}  // namespace
