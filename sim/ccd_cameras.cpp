#include "sim/ccd_cameras.h"

#include <algorithm>
#include <optional>

namespace zv::sim {
namespace {

using O = CcdOrder;

constexpr uint32_t kBrightGain = 16;  // a 12-bit scene to nearly the full 16 bits

// Plain rows; at 4 x 4 the camera bins 2 x 4 and the host averages horizontal pairs.
constexpr CcdBinMode kRowModes[] = {
    {.hbin = 1, .vbin = 1},
    {.hbin = 2, .vbin = 2, .bx = 2, .by = 2},
    {.hbin = 2, .vbin = 4, .bx = 2, .by = 4, .group = 2, .average = true},
};
// Two fields at 1 x 1; at 4 x 4 the host adds the pairs of the 2 x 4 bin.
constexpr CcdBinMode kHazellModes[] = {
    {.hbin = 1, .vbin = 1, .order = O::TwoFields},
    {.hbin = 2, .vbin = 2, .bx = 2, .by = 2},
    {.hbin = 2, .vbin = 4, .bx = 2, .by = 4, .group = 2},
};
constexpr CcdBinMode kElderModes[] = {
    {.hbin = 1, .vbin = 1, .order = O::TwoFields},
    {.hbin = 2, .vbin = 2, .bx = 2, .by = 2},
};
// Line pairs at 1 x 1; binned, the camera adds two (2 x 1) or four (2 x 2) rows into one readout
// line of the sensor's width and the host adds two or four neighbours of it.
constexpr CcdBinMode kHazelProModes[] = {
    {.hbin = 1, .vbin = 1, .order = O::LinePairs},
    {.hbin = 2, .vbin = 1, .by = 2, .group = 2},
    {.hbin = 2, .vbin = 2, .by = 4, .group = 4},
};

constexpr CcdHalves kJuniperHalves22{.pairs = 991, .left = {0, 12}, .right = {1408, 4}, .width = 1408, .height = 1970};
// The readout has a 496th line pair that the host leaves.
constexpr CcdHalves kJuniperHalves44{.pairs = 495, .left = {0, 6}, .right = {1408, 4}, .width = 1408, .height = 985};
constexpr CcdHalves kLarchHalves22{.pairs = 1170, .left = {0, 14}, .right = {1664, 8}, .width = 1664, .height = 2320};
constexpr CcdHalves kLarchHalves44{.pairs = 585, .left = {0, 9}, .right = {1664, 4}, .width = 1664, .height = 1160};

constexpr CcdOutputs kJuniperOutputs{.shifted_split = true,
                                     .strip_width = 1408,
                                     .a = {0, 12},
                                     .b = {1408, 4},
                                     .c = {1, 1994},
                                     .e = {1408, 1986},
                                     .sub_width = 1408,
                                     .sub_height = 1970};
constexpr CcdOutputs kLarchOutputs{.strip_width = 1664,
                                   .a = {0, 8},
                                   .b = {1664, 14},
                                   .c = {1, 2348},
                                   .e = {1664, 2354},
                                   .sub_width = 1664,
                                   .sub_height = 2320};

// Four outputs at 1 x 1; binned 1 x 2 or 1 x 4, the two halves; the focus strip's line pairs.
constexpr CcdBinMode kJuniperModes[] = {
    {.hbin = 1, .vbin = 1, .order = O::FourOutputs},
    {.hbin = 1, .vbin = 2, .order = O::Halves, .by = 2, .halves = &kJuniperHalves22},
    {.hbin = 1, .vbin = 4, .order = O::Halves, .by = 4, .group = 2, .halves = &kJuniperHalves44},
    {.hbin = 1, .vbin = 99, .order = O::LineSplit},
};
constexpr CcdBinMode kLarchModes[] = {
    {.hbin = 1, .vbin = 1, .order = O::FourOutputs},
    {.hbin = 1, .vbin = 2, .order = O::Halves, .by = 2, .halves = &kLarchHalves22},
    {.hbin = 1, .vbin = 4, .order = O::Halves, .by = 4, .group = 2, .halves = &kLarchHalves44},
    {.hbin = 1, .vbin = 99, .order = O::LineSplit},
};

struct WinUsbName {
  std::string_view code;
  GUID guid;
};

struct Camera {
  std::string_view model;
  uint16_t product_id;
  std::optional<WinUsbName> winusb;
  CcdRawLayout layout;
  uint16_t vendor_id = 0x1618;  // BALSAPRO's controller carries another vendor's id
  const CcdRegisterReadoutSpec* registers = nullptr;  // set by single register writes, read on 0x86
};

// clang-format off
const Camera kCameras[] = {
    {"OSIER",      0x6741, WinUsbName{"OSIER",      {0x9E34C79D, 0xE3D5, 0x4D88, {0x8F, 0x50, 0x1D, 0x5D, 0x20, 0x47, 0xFA, 0xAD}}}, {kRowModes}},
    {"PEAR",       0x6941, WinUsbName{"PEAR",       {0x163F7A65, 0x8405, 0x4919, {0xB8, 0x49, 0x54, 0xC6, 0xAC, 0xE8, 0x3B, 0x75}}}, {kRowModes}},
    {"HAZELL",     0x6005, WinUsbName{"HAZELL",     {0xFAD10FD6, 0x322E, 0x406A, {0x8E, 0xFB, 0x21, 0xE6, 0x41, 0xFE, 0x8F, 0xD2}}}, {kHazellModes}},
    {"JUNIPER",    0x1001, WinUsbName{"JUNIPER",    {0xC7CC75C3, 0x243E, 0x418E, {0x88, 0x54, 0xD5, 0xDE, 0x81, 0xC8, 0xC0, 0x18}}}, {kJuniperModes, &kJuniperOutputs}},
    {"LARCH",      0x1201, WinUsbName{"LARCH",      {0xAF7ADD0B, 0x6E3E, 0x4E96, {0xB0, 0xA8, 0x7A, 0xA5, 0x86, 0x43, 0x37, 0x49}}}, {kLarchModes, &kLarchOutputs}},
    {"HAZELPRO",   0x6003, WinUsbName{"HAZELP",     {0x1621861C, 0xF52C, 0x4F8D, {0xBF, 0xC2, 0xDD, 0xC1, 0x4C, 0x6A, 0x33, 0xDE}}}, {kHazelProModes}},
    {"PECAN",      0x8141, WinUsbName{"PECAN",      {0x2324F02B, 0x5AC8, 0x75AF, {0x7C, 0xB7, 0x30, 0xB5, 0x71, 0x22, 0xD2, 0x16}}}, {kRowModes}},
    {"VIEWBALSAP", 0x2851, WinUsbName{"VIEWBALSAP", {0x01630357, 0x6BEA, 0x4E7E, {0x96, 0x00, 0x6D, 0xEA, 0xB4, 0xBC, 0xD5, 0x43}}}, {kRowModes}},
    {"ELDER",      0x025A, std::nullopt,                                                                                               {kElderModes}},
    // A HAZEL registers the interface class of HAZELS.
    {"HAZEL",      0x6001, WinUsbName{"HAZELS",     {0x9B0F2D5A, 0x7A29, 0x4680, {0x90, 0x4E, 0x68, 0xB6, 0x92, 0x00, 0x40, 0xA7}}}, {kHazelProModes}},
    {"GINKGO",     0x4023, std::nullopt,                                                                                               {kRowModes}},
    {"BALSAPRO",   0x2971, std::nullopt,                                                                                               {kRowModes}, 0x16C0},
    {"JADE",       0x1611, std::nullopt,                                                                                               {},          0x1618, &kJadeRegisterReadout},
    {"MICAAD",     0x8614, std::nullopt,                                                                                               {},          0x04B4, &kMicaadRegisterReadout},
};
// clang-format on

const Camera* find(std::string_view model) {
  const auto* it = std::ranges::find_if(kCameras, [model](const Camera& c) { return c.model == model; });
  return it == std::end(kCameras) ? nullptr : it;
}

}  // namespace

std::shared_ptr<SimDevice> make_ccd_camera(std::string_view model, CcdCameraKnobs knobs) {
  const Camera* camera = find(model);
  if (camera == nullptr) return nullptr;
  CcdModelProfile profile;
  profile.psize = 0;  // the camera streams the readout; the host cuts it into its packets
  profile.status_length = 64;
  profile.layout = camera->layout;
  profile.never_sends = knobs.never_sends;
  profile.scene_gain = knobs.bright ? kBrightGain : 1;
  profile.abort_reads_out = false;
  if (camera->registers != nullptr) {
    profile.register_readout = camera->registers;
    profile.bulk_in = 0x86;
  }
  DeviceSpec spec = knobs.winusb && camera->winusb
                        ? DeviceSpec::winusb(std::string(camera->winusb->code), camera->winusb->guid)
                        : DeviceSpec::vendor_kit(camera->product_id);
  spec.vendor_id = camera->vendor_id;
  spec.endpoints = {{profile.command_out, usb::EndpointType::Interrupt},
                    {profile.status_in, usb::EndpointType::Interrupt},
                    {profile.bulk_in, usb::EndpointType::Bulk}};
  auto device = SimDevice::create(spec);
  device->set_model(std::make_unique<CcdProtocolModel>(profile));
  return device;
}

std::span<const std::string_view> ccd_camera_models() {
  static const auto names = [] {
    std::vector<std::string_view> v;
    for (const Camera& c : kCameras) v.push_back(c.model);
    return v;
  }();
  return names;
}

bool ccd_camera_has_winusb(std::string_view model) {
  const Camera* camera = find(model);
  return camera != nullptr && camera->winusb.has_value();
}

}  // namespace zv::sim
