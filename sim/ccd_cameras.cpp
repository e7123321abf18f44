#include "sim/ccd_cameras.h"

#include <algorithm>
#include <array>
#include <optional>

#include "sim/series_framing.h"

namespace zv::sim {
namespace {

using O = CcdOrder;

constexpr uint32_t kBrightGain = 16;  // a 12-bit scene to nearly the full 16 bits
constexpr uint8_t kNewPacketBulkIn = 0x86;  // also where JADE and MICAAD send their frames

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

// The new-packet cameras bin on the chip as the packet asks and send plain rows, low byte first.
constexpr CcdBinMode kOnChipModes[] = {{.hbin = 1, .vbin = 1}};
constexpr CcdRawLayout kNewPacketLayout{.modes = kOnChipModes, .lsb_first = true, .bins_on_chip = true};

struct WinUsbName {
  std::string_view code;
  GUID guid;
};

// How a camera is programmed and reads out.
enum class Protocol : uint8_t {
  RegisterPacket,
  ParameterBlock,  // the guide camera's 0x13 block and 0x12 exposure, 8-bit frames on 0x82
  VitaCcd,         // the VitaCCD block and commands, frames behind a header on 0x86
  NewPacket,       // the newer register packet; the image on bulk 0x86
  RegisterWrites,  // settings as single register writes (0xB4, 0xB5, 0xB6); the image on bulk 0x86
};

struct Camera {
  std::string_view model;
  uint16_t product_id;
  std::optional<WinUsbName> winusb;
  CcdRawLayout layout;
  uint16_t vendor_id = 0x1618;  // BALSAPRO's and DAMSON's controllers carry another vendor's id
  Protocol protocol = Protocol::RegisterPacket;
  const CcdRegisterReadoutSpec* registers = nullptr;  // Protocol::RegisterWrites: set by single writes, read on 0x86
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
    {"DAMSON",     0x296D, WinUsbName{"DAMSONS",    {0x7EE02E92, 0x1EE4, 0x45E2, {0xAA, 0x25, 0xF6, 0x9F, 0xFF, 0xA5, 0x88, 0x5A}}}, {},          0x16C0, Protocol::ParameterBlock},
    {"VIEWALDERH", 0xA618, std::nullopt,                                                                                               {},          0x1618, Protocol::VitaCcd},
    {"HOLLYS",     0x8301, WinUsbName{"HOLLYS",     {0x6333544C, 0x40F8, 0x4640, {0x84, 0xBA, 0x8C, 0x36, 0xBA, 0x48, 0x01, 0x6B}}}, kNewPacketLayout, 0x1618, Protocol::NewPacket},
    {"KAPOK",      0x1111, WinUsbName{"KAPOK",      {0xD8CEC92B, 0x02B8, 0x45A5, {0x85, 0x4E, 0xA5, 0x1D, 0xFF, 0x1E, 0x45, 0x8D}}}, kNewPacketLayout, 0x1618, Protocol::NewPacket},
    {"MAPLE",      0x1501, std::nullopt,                                                                                               kNewPacketLayout, 0x1618, Protocol::NewPacket},
    {"HOLLYT",     0x8303, WinUsbName{"HOLLYT",     {0x47ACCC49, 0xD19F, 0x4EA4, {0xAD, 0xD8, 0x72, 0xB2, 0x44, 0xE3, 0xF7, 0xA1}}}, kNewPacketLayout, 0x1618, Protocol::NewPacket},
    {"MYRTLE",     0x1601, std::nullopt,                                                                                               kNewPacketLayout, 0x1618, Protocol::NewPacket},
    {"JADE",       0x1611, std::nullopt,                                                                                               {},          0x1618, Protocol::RegisterWrites, &kJadeRegisterReadout},
    {"MICAAD",     0x8614, std::nullopt,                                                                                               {},          0x04B4, Protocol::RegisterWrites, &kMicaadRegisterReadout},
};
// clang-format on

// The A-series: the same plain rows, with SKIP_TOP in sensor lines or (TAMARACKA) binned lines.
constexpr CcdRawLayout kASeriesLayout{.modes = kRowModes, .skip_top_in_sensor_lines = true};
constexpr CcdRawLayout kASeriesBinnedSkipLayout{.modes = kRowModes};

struct ASeriesCamera {
  std::string_view model;
  std::array<uint16_t, 2> product_ids;  // the second 0 where the model has one
  WheelOrderForm wheel;
  uint8_t slots;
  const CcdRawLayout* layout = &kASeriesLayout;
};

constexpr auto kNumber = WheelOrderForm::SlotNumber;
constexpr auto kCharacter = WheelOrderForm::SlotCharacter;

// clang-format off
const ASeriesCamera kASeries[] = {
    {"COREGYPSUM", {0x8311, 0},      kNumber,    9},
    {"PLUM",       {0x1651, 0},      kNumber,    9},
    {"TEAKA",      {0x8321, 0x8323}, kCharacter, 7},
    {"KYANITEA",   {0x1621, 0x1623}, kCharacter, 7},
    {"POPLAR",     {0x1671, 0},      kNumber,    9},
    {"BERYLA",     {0xA815, 0},      kCharacter, 8},
    {"LAZULIA",    {0x1631, 0x1633}, kCharacter, 7},
    {"QUINCE",     {0x2951, 0},      kNumber,    9},
    {"TAMARACKA",  {0x6953, 0},      kCharacter, 8, &kASeriesBinnedSkipLayout},
    {"IOLITEA",    {0x9001, 0},      kCharacter, 7},
};
// clang-format on

template <typename Table>
const auto* find_in(const Table& table, std::string_view model) {
  const auto* it = std::ranges::find_if(table, [model](const auto& c) { return c.model == model; });
  return it == std::end(table) ? nullptr : it;
}

const Camera* find(std::string_view model) { return find_in(kCameras, model); }

CcdModelProfile profile_for(const CcdCameraKnobs& knobs) {
  CcdModelProfile profile;
  profile.status_length = 64;
  profile.never_sends = knobs.never_sends;
  profile.scene_gain = knobs.bright ? kBrightGain : 1;
  return profile;
}

std::shared_ptr<SimDevice> create(DeviceSpec spec, const CcdModelProfile& profile,
                                  std::vector<usb::EndpointInfo> more_endpoints = {}) {
  spec.endpoints = {{profile.command_out, usb::EndpointType::Interrupt},
                    {profile.status_in, usb::EndpointType::Interrupt},
                    {profile.bulk_in, usb::EndpointType::Bulk}};
  spec.endpoints.insert(spec.endpoints.end(), more_endpoints.begin(), more_endpoints.end());
  auto device = SimDevice::create(spec);
  device->set_model(std::make_unique<CcdProtocolModel>(profile));
  return device;
}

std::shared_ptr<SimDevice> make_a_series_camera(const ASeriesCamera& camera, const CcdCameraKnobs& knobs) {
  const uint16_t product_id = knobs.product_id == 0 ? camera.product_ids[0] : knobs.product_id;
  if (std::ranges::find(camera.product_ids, product_id) == camera.product_ids.end()) return nullptr;
  CcdModelProfile profile = profile_for(knobs);
  profile.layout = *camera.layout;
  profile.framing = SeriesFraming(product_id);
  profile.psize = kStreamTransferBytes;
  profile.wheel_orders = camera.wheel;
  profile.wheel_slots = camera.slots;
  profile.accessory_status = true;
  return create(DeviceSpec::vendor_kit(product_id), profile,
                {{kSerialEndpoint, usb::EndpointType::Interrupt}, {0x86, usb::EndpointType::Interrupt}});
}

}  // namespace

std::shared_ptr<SimDevice> make_ccd_camera(std::string_view model, CcdCameraKnobs knobs) {
  if (const ASeriesCamera* a = find_in(kASeries, model)) return make_a_series_camera(*a, knobs);
  const Camera* camera = find(model);
  if (camera == nullptr || (knobs.product_id != 0 && knobs.product_id != camera->product_id)) return nullptr;
  CcdModelProfile profile = profile_for(knobs);
  profile.psize = 0;  // the camera streams the readout; the host cuts it into its packets
  profile.layout = camera->layout;
  profile.abort_reads_out = false;
  profile.parameter_block = camera->protocol == Protocol::ParameterBlock;
  if (camera->protocol == Protocol::VitaCcd) {
    profile.dialect = InterruptDialect::VitaCcd;
    profile.bulk_in = 0x86;
  }
  if (camera->protocol == Protocol::NewPacket) {
    profile.new_register_form = true;
    profile.bulk_in = kNewPacketBulkIn;
  }
  if (camera->registers != nullptr) {
    profile.register_readout = camera->registers;
    profile.bulk_in = kNewPacketBulkIn;
  }
  DeviceSpec spec = knobs.winusb && camera->winusb
                        ? DeviceSpec::winusb(std::string(camera->winusb->code), camera->winusb->guid)
                        : DeviceSpec::vendor_kit(camera->product_id);
  spec.vendor_id = camera->vendor_id;
  return create(spec, profile);
}

std::span<const std::string_view> ccd_camera_models() {
  static const auto names = [] {
    std::vector<std::string_view> v;
    for (const Camera& c : kCameras) v.push_back(c.model);
    for (const ASeriesCamera& c : kASeries) v.push_back(c.model);
    return v;
  }();
  return names;
}

bool ccd_camera_has_winusb(std::string_view model) {
  const Camera* camera = find(model);
  return camera != nullptr && camera->winusb.has_value();
}

}  // namespace zv::sim
