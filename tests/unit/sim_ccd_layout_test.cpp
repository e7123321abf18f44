// The simulated old CCD cameras' raw readouts against the library's readout conversions: for every
// model and bin mode, the readout the camera sends, converted as the model's frame read converts
// it, is exactly the image the camera says it carried. The two sides are written apart, so a
// mismatch is a fault of one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "cameras/ccd/ccd_modes.h"
#include "cameras/ccd/readout_conversion_table.h"
#include "platform/clock.h"
#include "sim/ccd_cameras.h"
#include "support/zorcam_rig.h"

namespace {

using zv::ccd::Model;
using zv::test::Shape;
using zv::test::ZorcamRig;

struct Camera {
  const char* name;
  Model model;
};
void PrintTo(const Camera& c, std::ostream* os) { *os << c.name; }

// One exposure as the model's frame read sees it.
struct Exposure {
  const char* mode;
  CCDREG reg{};
  uint32_t psize = 0;
  uint32_t width = 0, height = 0;  // the image the conversion is handed
  zv::ccd::Conversion conversion;
};

std::vector<Exposure> exposures(const Camera& camera) {
  const zv::ccd::ModelConversions* conversions = zv::ccd::model_conversions(camera.name);
  if (conversions == nullptr) return {};
  const auto& modes = zv::ccd::geometry(camera.model).modes;
  const char* names[] = {"1x1", "2x2", "4x4"};
  const zv::ccd::Conversion by_mode[] = {conversions->bin11, conversions->bin22, conversions->bin44};
  std::vector<Exposure> out;
  // The models with conversions have no 3x3 row.
  for (size_t m = 0; m < std::size(by_mode); ++m) {
    if (!modes[m]) continue;
    const zv::ccd::ModeRow& row = *modes[m];
    Exposure e;
    e.mode = names[m];
    e.reg.HBIN = row.hbin;
    e.reg.VBIN = row.vbin;
    e.reg.LineSize = static_cast<uint16_t>(row.line_size);
    e.reg.VericalSize = static_cast<uint16_t>(row.vertical_size);
    e.reg.ExtraPixels = static_cast<uint16_t>(row.extra_pixels);
    e.psize = row.psize;
    e.width = row.image_width;
    e.height = row.image_height;
    e.conversion = by_mode[m];
    out.push_back(e);
  }
  if (const auto& strip = zv::ccd::strip_row(camera.model)) {
    Exposure e;
    e.mode = "strip";
    e.reg.HBIN = strip->hbin;
    e.reg.VBIN = strip->vbin;
    e.reg.LineSize = static_cast<uint16_t>(strip->line_size);
    e.reg.VericalSize = static_cast<uint16_t>(strip->vertical_size);
    // A strip that keeps ExtraPixels follows the 1 x 1 mode.
    e.reg.ExtraPixels = static_cast<uint16_t>(strip->extra_pixels.value_or(modes[0]->extra_pixels));
    e.reg.SKIP_TOP = 40;
    e.reg.Speed = 1;
    e.psize = strip->psize;
    e.width = strip->image_width;
    e.height = strip->image_height;
    e.conversion = conversions->strip;
    out.push_back(e);
  }
  return out;
}

class FastClock {
 protected:
  FastClock() { zv::platform::set_time_scale(50.0); }
  ~FastClock() { zv::platform::set_time_scale(1.0); }
};

// A camera, and whether its scene is bright enough that the camera's binned sums and the host's
// sums clip; one process each, as a full-size readout is slow under the thread sanitizer.
class SimCcdLayout : public ::testing::TestWithParam<std::tuple<Camera, bool>>, FastClock {};
class SimCcdCameras_Scene : public ::testing::Test, FastClock {};

TEST_P(SimCcdLayout, ConversionOfTheRawReadoutGivesBackTheImageItCarried) {
  const auto& [camera, bright] = GetParam();
  const std::vector<Exposure> all = exposures(camera);
  ASSERT_FALSE(all.empty());
  for (Exposure e : all) {
    SCOPED_TRACE(std::string(e.mode) + (bright ? ", bright" : ""));
    ZorcamRig rig(Shape::VendorKit, zv::sim::make_ccd_camera(camera.name, {.bright = bright}));
    rig.cam.psize = e.psize;
    ASSERT_EQ(rig.cam.sendRegisterZORVEXOld(rig.handle, &e.reg, e.psize, &rig.cam.totalp, &rig.cam.patchnumber), 0);
    ASSERT_EQ(rig.cam.beginVideo(rig.handle), 0);
    std::vector<uint8_t> raw(size_t{e.psize} * rig.cam.totalp);
    ASSERT_EQ(rig.cam.readUSB2B(rig.handle, raw.data(), e.psize, rig.cam.totalp, &rig.cam.readp), 0);

    const auto [width, height] = rig.model->last_readout_size();
    ASSERT_EQ(width, e.width);
    ASSERT_EQ(height, e.height);
    const std::vector<uint16_t> expected = rig.model->last_readout_image();
    ASSERT_TRUE(zv::ccd::convert_readout(e.conversion, {raw.data(), raw.size(), e.width, e.height, 16, 1},
                                         e.reg.ExtraPixels));
    std::vector<uint16_t> got(expected.size());
    std::memcpy(got.data(), raw.data(), got.size() * 2);  // host byte order
    // memcmp first: the sanitizers check it as one range, where a loop is checked pixel by pixel.
    if (got.size() == expected.size() && std::memcmp(got.data(), expected.data(), got.size() * 2) == 0) continue;
    const auto [want, have] = std::ranges::mismatch(expected, got);
    if (want != expected.end()) {
      const auto i = static_cast<size_t>(want - expected.begin());
      size_t wrong = 0;
      for (size_t k = 0; k < got.size(); ++k) wrong += got[k] != expected[k];
      ADD_FAILURE() << camera.name << " " << e.mode << (bright ? " bright" : "") << ": pixel (" << i % width << ", " << i / width << ") expected "
                    << *want << ", got " << *have << "; " << wrong << " pixels differ";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, SimCcdLayout,
    ::testing::Combine(::testing::Values(Camera{"OSIER", Model::kOsier}, Camera{"PEAR", Model::kPear},
                                         Camera{"HAZELL", Model::kHazell}, Camera{"JUNIPER", Model::kJuniper},
                                         Camera{"LARCH", Model::kLarch}, Camera{"HAZELPRO", Model::kHazelPro},
                                         Camera{"PECAN", Model::kPecan}, Camera{"VIEWBALSAP", Model::kViewBalsap},
                                         Camera{"ELDER", Model::kElder}, Camera{"HAZEL", Model::kHazelPro},
                                         Camera{"GINKGO", Model::kGinkgo}, Camera{"BALSAPRO", Model::kBalsaPro}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_bright" : "");
    });

}  // namespace

namespace {

// The first exposure's scene over a block of sensor pixels.
uint32_t block(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  uint32_t sum = 0;
  for (uint32_t y = y0; y < y0 + h; ++y)
    for (uint32_t x = x0; x < x0 + w; ++x) sum += zv::sim::ccd_scene(x, y, 0);
  return sum;
}
uint32_t scene(uint32_t x, uint32_t y) { return zv::sim::ccd_scene(x, y, 0); }

// What one exposure sent, read as the host reads it (a single packet).
struct Sent {
  std::vector<uint8_t> raw;
  std::vector<uint16_t> image;
  uint32_t width = 0, height = 0;
};

Sent expose_once(const char* model, CCDREG reg) {
  ZorcamRig rig(Shape::VendorKit, zv::sim::make_ccd_camera(model));
  const uint32_t bytes = (uint32_t{reg.LineSize} * reg.VericalSize + reg.ExtraPixels) * 2;
  Sent s;
  s.raw.resize(bytes);
  EXPECT_EQ(rig.cam.sendRegisterZORVEXOld(rig.handle, &reg, bytes, &rig.cam.totalp, &rig.cam.patchnumber), 0);
  EXPECT_EQ(rig.cam.beginVideo(rig.handle), 0);
  EXPECT_EQ(rig.cam.readUSB2B(rig.handle, s.raw.data(), bytes, 1, &rig.cam.readp), 0);
  s.image = rig.model->last_readout_image();
  std::tie(s.width, s.height) = rig.model->last_readout_size();
  return s;
}

CCDREG packet(uint8_t hbin, uint8_t vbin, uint16_t line, uint16_t lines, uint16_t extra = 0, uint16_t skip = 0) {
  CCDREG reg{};
  reg.HBIN = hbin;
  reg.VBIN = vbin;
  reg.LineSize = line;
  reg.VericalSize = lines;
  reg.ExtraPixels = extra;
  reg.SKIP_TOP = skip;
  return reg;
}

}  // namespace

// The image a readout carries is the scene as the chip and the host bin it: charge binning adds
// pixels on the chip, the host adds (or averages) neighbours of a line; a focus strip starts
// SKIP_TOP readout lines down; pixels a layout never sends are 0.
TEST_F(SimCcdCameras_Scene, ImageIsTheSceneAsTheChipAndTheHostBinIt) {
  struct Case {
    const char* name;
    const char* model;
    CCDREG reg;
    uint32_t width, height;
    std::function<std::optional<uint32_t>(uint32_t x, uint32_t y)> pixel;  // nullopt: not checked
  };
  using P = std::optional<uint32_t>;
  const Case cases[] = {
      {"rows 1x1", "PEAR", packet(1, 1, 300, 20, 7), 300, 20, [](uint32_t x, uint32_t y) -> P { return scene(x, y); }},
      {"rows 2x2", "PEAR", packet(2, 2, 150, 10), 150, 10,
       [](uint32_t x, uint32_t y) -> P { return block(2 * x, 2 * y, 2, 2); }},
      {"2x4 on the chip, pairs averaged", "PEAR", packet(2, 4, 300, 5), 150, 5,
       [](uint32_t x, uint32_t y) -> P { return block(4 * x, 4 * y, 4, 4) / 2; }},
      {"2x4 on the chip, pairs added", "HAZELL", packet(2, 4, 300, 5), 150, 5,
       [](uint32_t x, uint32_t y) -> P { return block(4 * x, 4 * y, 4, 4); }},
      {"two fields, odd height", "HAZELL", packet(1, 1, 300, 21, 5), 300, 21,
       [](uint32_t x, uint32_t y) -> P { return scene(x, y); }},
      {"line pairs", "HAZELPRO", packet(1, 1, 600, 10, 9), 300, 20,
       [](uint32_t x, uint32_t y) -> P { return x == 299 && y % 2 == 1 ? 0 : scene(x, y); }},
      {"two rows on the chip, pairs added", "HAZELPRO", packet(2, 1, 300, 10), 150, 10,
       [](uint32_t x, uint32_t y) -> P { return block(2 * x, 2 * y, 2, 2); }},
      {"four rows on the chip, quads added", "HAZEL", packet(2, 2, 300, 5), 75, 5,
       [](uint32_t x, uint32_t y) -> P { return block(4 * x, 4 * y, 4, 4); }},
      {"focus strip", "OSIER", packet(1, 1, 2048, 200, 234, 300), 2048, 200,
       [](uint32_t x, uint32_t y) -> P { return scene(x, y + 300); }},
      // C's last column is E's first, so the last column's even rows are not all the scene.
      {"four outputs", "LARCH", packet(1, 1, 3328, 4680, 1190), 3328, 4640,
       [](uint32_t x, uint32_t y) -> P { return x == 3327 ? P{} : scene(x, y); }},
      {"four outputs, shifted split", "JUNIPER", packet(1, 1, 2816, 3964, 1050), 2816, 3940,
       [](uint32_t x, uint32_t y) -> P {
         if (x == 2815) return {};
         return x == 0 && y % 4 == 3 ? 0 : scene(x, y);  // A's first column on the unsent pixels
       }},
      {"halves of 1x2", "LARCH", packet(1, 2, 3328, 2340, 1190), 1664, 2320,
       [](uint32_t x, uint32_t y) -> P { return block(2 * x, 2 * y, 2, 2); }},
      {"halves of 1x4, pairs added", "LARCH", packet(1, 4, 3328, 1170, 1190), 832, 1160,
       [](uint32_t x, uint32_t y) -> P { return block(4 * x, 4 * y, 4, 4); }},
      {"strip of line pairs", "LARCH", packet(1, 99, 3328, 100, 0, 40), 1664, 200,
       [](uint32_t x, uint32_t y) -> P { return scene(x, y + 80); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.name);
    const Sent s = expose_once(c.model, c.reg);
    ASSERT_EQ(s.width, c.width);
    ASSERT_EQ(s.height, c.height);
    ASSERT_EQ(s.image.size(), size_t{c.width} * c.height);
    size_t wrong = 0;
    std::string first;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const P want = c.pixel(x, y);
        const uint16_t got = s.image[size_t{y} * c.width + x];
        if (!want || *want == got) continue;
        if (wrong++ == 0) {
          std::ostringstream at;  // not string concatenation: GCC 12 at -O3 misreads its copies
          at << "(" << x << ", " << y << ") " << got << " for " << *want;
          first = at.str();
        }
      }
    EXPECT_EQ(wrong, 0u) << "first " << first;
  }
}

// Two fields: the readout sends the even rows, then the odd ones; of an odd height the even field
// has the extra row.
TEST_F(SimCcdCameras_Scene, TwoFieldsSendTheEvenRowsFirst) {
  for (const char* model : {"HAZELL", "ELDER"}) {
    SCOPED_TRACE(model);
    const Sent s = expose_once(model, packet(1, 1, 40, 7, 3));
    const uint32_t rows_sent[] = {0, 2, 4, 6, 1, 3, 5};
    for (uint32_t i = 0; i < 7; ++i)
      for (uint32_t x = 0; x < 40; ++x) {
        const size_t at = (3 + size_t{i} * 40 + x) * 2;
        ASSERT_EQ((s.raw[at] << 8) | s.raw[at + 1], scene(x, rows_sent[i])) << "readout line " << i << ", " << x;
      }
  }
}
