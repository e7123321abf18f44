#include "sim/lowlevel_models.h"

#include <algorithm>

namespace zv::sim {
namespace {

// SASSAFRAS reads 34 rows above its 6422 image rows and 24 overscan columns at the left.
constexpr LowLevelModel kSassafras = {.name = "SASSAFRASC",
                                      .camera_type = 4062,
                                      .product_id = 0xC601,
                                      .colour = 1,
                                      .firmware_date = {19, 12, 3},
                                      .bulk_in = 0x81,
                                      .width = 9600,
                                      .height = 6456,
                                      .row_window = true,
                                      .trim_top = 34,
                                      .trim_left = 24,
                                      .bayer = true};

constexpr LowLevelModel mono(LowLevelModel m, std::string_view name, int type) {
  m.name = name;
  m.camera_type = type;
  m.colour = 0;
  m.bayer = false;
  return m;
}

constexpr std::array<uint8_t, 3> kFirmware = {20, 6, 1};

constexpr LowLevelModel kModels[] = {
    {.name = "EPIDOTE", .camera_type = 4055, .product_id = 0x2021, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x82, .width = 4096, .height = 2048, .narrow_width = 2048, .width_by_fpga96 = true},
    {.name = "FLUORITE", .camera_type = 4056, .product_id = 0x4041, .colour = 1, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 4096, .height = 4118, .live_twelve_bits = true},
    {.name = "GARNET", .camera_type = 4059, .product_id = 0x6061, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x82, .width = 7936, .height = 6134},
    {.name = "CALCITE", .camera_type = 4064, .product_id = 0x0205, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 2112, .height = 2048, .realignment_keeps_number = false},
    {.name = "SALLOWPRO", .camera_type = 4058, .product_id = 0x4203, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 4096, .height = 2048, .narrow_width = 2048, .width_by_a0_bit1 = true,
     .streams_on_reg142 = true, .extra_pieces = 30},
    kSassafras,
    mono(kSassafras, "SASSAFRASM", 4063),
    {.name = "KITEMOORM", .camera_type = 4036, .product_id = 0x4201, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x82, .width = 2048, .height = 2048, .realignment_keeps_number = false, .short_packets = true},
    // PINE reads 12 rows above its image and 8 columns left of it; live, the A2 window's rows
    // from its start row, the trim rows first.
    {.name = "PINE", .camera_type = 4057, .product_id = 0xC551, .colour = 1, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 2496, .height = 2080, .row_window = true, .trim_top = 12, .trim_left = 8,
     .bayer = true, .extra_pieces = 30, .window_start_origin = 0, .window_live_only = true},
    // OSAGE sends bins x the region asked from its origin, which no request names: the knobs set it.
    {.name = "OSAGE", .camera_type = 4060, .product_id = 0xC412, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 14304, .height = 10748, .level_unit = 4, .level_form = DdrLevelForm::Le32,
     .starts_on_register_pulse = true},
    // LAUREL: live frames are a row window from the A2 start (image row 0 at 0) with 28 rows above
    // the image and 48 columns left of it; a single frame sits behind a 32-byte header with 51
    // pieces of zeros after it.
    {.name = "LAUREL", .camera_type = 4054, .product_id = 0xC295, .colour = 1, .firmware_date = kFirmware,
     .bulk_in = 0x82, .width = 4212, .height = 2850, .row_window = true, .trim_top = 28, .trim_left = 48,
     .bayer = true, .level_unit = 512, .level_form = DdrLevelForm::Le24, .window_start_origin = 0,
     .window_live_only = true,
     .ddr_header_bytes = 32, .ddr_padding_bytes = 51 * 2048, .rows_paired = true},
    // The SASSAFRAS pattern: image rows between trim rows above and below, read from the A2 start.
    {.name = "OSAGEVALE", .camera_type = 4065, .product_id = 0xC414, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 14304, .height = 10840, .row_window = true, .trim_top = 92, .trim_left = 58,
     .window_start_origin = 81},
    {.name = "IRONWOODC", .camera_type = 4067, .product_id = 0xC269, .colour = 1, .firmware_date = {19, 11, 11},
     .bulk_in = 0x81, .width = 6280, .height = 4278, .row_window = true, .trim_top = 34, .trim_left = 24,
     .bayer = true, .window_start_origin = 25, .rows_below = 34},
    {.name = "NEEMC", .camera_type = 4068, .product_id = 0x0411, .colour = 1, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 6112, .height = 4182, .row_window = true, .trim_top = 40, .trim_left = 4,
     .bayer = true, .window_start_origin = 59, .rows_below = 48},
    {.name = "PAPAYA", .camera_type = 4069, .product_id = 0x0433, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 1624, .height = 1136, .row_window = true, .window_start_origin = 0},
    {.name = "MAGNOLIA", .camera_type = 4070, .product_id = 0x0343, .colour = 0, .firmware_date = kFirmware,
     .bulk_in = 0x81, .width = 6512, .height = 4870, .row_window = true, .window_start_origin = 0},
};

}  // namespace

std::span<const LowLevelModel> lowlevel_models() { return kModels; }

const LowLevelModel* lowlevel_model(std::string_view name) {
  const auto* it = std::find_if(std::begin(kModels), std::end(kModels),
                                [name](const LowLevelModel& m) { return m.name == name; });
  return it == std::end(kModels) ? nullptr : it;
}

}  // namespace zv::sim
