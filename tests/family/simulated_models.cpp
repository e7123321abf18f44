/*
 * Turns a camera class name into a simulated device plugged into a ScanRig, and records what the
 * tests must expect of its frames. The helper functions return closures, so the table holds
 * recipes: building it creates no device, and one comes about when a row's plug is called. The row
 * lookup, the two name lists and plug_simulated_model all read that one table, which is constant
 * once built. The WinUSB functions go past it and ask the simulator's factories directly, so
 * adding a row does not by itself give a class a WinUSB identity.
 */
#include "family/simulated_models.h"

#include <string>
#include <vector>

#include "sim/ccd_cameras.h"
#include "sim/lowlevel_camera.h"
#include "sim/sensor_identities.h"
#include "sim/usb2_cmos_model.h"
#include "sim/usb3_camera_model.h"
#include "sim/viewwillowe_model.h"

namespace zv::test {
namespace {

// A USB3 camera of the product, streaming frames of the model's full size from power-up.
std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> usb3(uint16_t product, uint32_t width, uint32_t height) {
  // Captured by value because the closure lives on in the table after this call returns;
  // references to the parameters would dangle.
  return [=](ScanRig& rig) {
    auto device = sim::SimDevice::create(sim::Usb3CameraModel::device_spec(product));
    // The model goes in before the device is plugged, so the rig receives a camera that can
    // already answer. The frame size comes from the row (8000 x 6000 for KITECOMMON) while the
    // device spec comes from the product code, so a new row must give values that belong together.
    device->set_model(std::make_unique<sim::Usb3CameraModel>(
        sim::Usb3ModelProfile{.width = width, .height = height, .bits = 16, .stream_at_power_up = true}));
    return rig.plug(std::move(device));
  };
}

// A stream-sensor camera of the model name, at USB3 speed.
std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> sensor_camera(const char* model) {
  // The closure keeps the pointer, not a copy of the text, so the name must live as long as the
  // table. The rows pass string literals, which do.
  return [model](ScanRig& rig) { return rig.plug(sim::make_sensor_camera(model)); };
}

// A low-level-command camera of the model name.
std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> lowlevel_camera(const char* model,
                                                                        sim::LowLevelKnobs knobs = {}) {
  // The knobs are copied into the closure, so one row's settings do not reach another. OSAGE sets
  // an output of 1000 x 1000, the size of its region too; change both together, because
  // SingleFrameCamera expects a frame of the region's size.
  return [model, knobs](ScanRig& rig) { return rig.plug(sim::make_lowlevel_camera(model, knobs)); };
}

// A USB2 CMOS camera of the model name.
std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> usb2_camera(const char* model) {
  return [model](ScanRig& rig) { return rig.plug(sim::make_usb2_camera(model)); };
}

// An old CCD camera of the class name, on the vendor kit.
std::function<std::shared_ptr<sim::SimDevice>(ScanRig&)> ccd_camera(const char* model) {
  return [model](ScanRig& rig) { return rig.plug(sim::make_ccd_camera(model)); };
}

// One row per model whose simulator model exists.
const std::vector<SimulatedModel>& models() {
  // Built on the first call and kept until the program exits, so pointers to rows stay valid and a
  // caller may come as early as static initialisation. Rows without field names fill class_name
  // and plug by position, so these must stay the first two members of SimulatedModel.
  static const std::vector<SimulatedModel> rows = {
      {"KITECOMMON", usb3(0x5301, 8000, 6000)},
      {"KITECAROBM", sensor_camera("KITECAROBM")},     {"KITECAROBC", sensor_camera("KITECAROBC")},
      {"CAROBM", sensor_camera("CAROBM")},             {"CAROBC", sensor_camera("CAROBC")},
      {"KITECATALPAC", sensor_camera("KITECATALPAC")}, {"KITECATALPAM", sensor_camera("KITECATALPAM")},
      {"KITEEBONYC", sensor_camera("KITEEBONYC")},     {"KITEFICUSC", sensor_camera("KITEFICUSC")},
      {"KITEKAURIC", sensor_camera("KITEKAURIC")},     {"KITEKAURIM", sensor_camera("KITEKAURIM")},
      {"CATALPAM", sensor_camera("CATALPAM")},         {"CATALPAC", sensor_camera("CATALPAC")},
      {"TERNELDERF", sensor_camera("TERNELDERF")},     {"FICUSC", sensor_camera("FICUSC")},
      {"KAURIM", sensor_camera("KAURIM")},             {"KAURIC", sensor_camera("KAURIC")},
      {"DOGWOOD", sensor_camera("DOGWOOD")},           {"DOGWOODC", sensor_camera("DOGWOODC")},
      {"YARROWM", sensor_camera("YARROWM")},           {"YARROWC", sensor_camera("YARROWC")},
      {.class_name = "KITEGUAVAC", .plug = sensor_camera("KITEGUAVAC"), .frames_refused = true},
      {.class_name = "ACACIAC", .plug = sensor_camera("ACACIAC"), .never_restarted = true},
      {.class_name = "MIMOSAC", .plug = sensor_camera("MIMOSAC"), .never_restarted = true},
      {.class_name = "WALNUTC", .plug = sensor_camera("WALNUTC"), .never_restarted = true},
      {.class_name = "HEMLOCKC", .plug = sensor_camera("HEMLOCKC"), .never_restarted = true},
      {.class_name = "BAOBABC", .plug = sensor_camera("BAOBABC"), .never_restarted = true},
      {"EPIDOTE", lowlevel_camera("EPIDOTE")},         {"FLUORITE", lowlevel_camera("FLUORITE")},
      {"GARNET", lowlevel_camera("GARNET")},           {"CALCITE", lowlevel_camera("CALCITE")},
      {"SALLOWPRO", lowlevel_camera("SALLOWPRO")},     {"SASSAFRASC", lowlevel_camera("SASSAFRASC")},
      {"SASSAFRASM", lowlevel_camera("SASSAFRASM")},
      // Single frames from its stream: in stream mode 0 nothing asks for more than the camera's 8 bits.
      {.class_name = "KITEMOORM", .plug = lowlevel_camera("KITEMOORM"), .depth = 8},
      {"PINE", lowlevel_camera("PINE")},
      {.class_name = "OSAGE", .plug = lowlevel_camera("OSAGE", {.output_width = 1000, .output_height = 1000}),
       .region = SimulatedRegion{0, 0, 1000, 1000}},
      {"LAUREL", lowlevel_camera("LAUREL")},
      {"IRONWOODC", lowlevel_camera("IRONWOODC")},     {"NEEMC", lowlevel_camera("NEEMC")},
      {"PAPAYA", lowlevel_camera("PAPAYA")},           {"MAGNOLIA", lowlevel_camera("MAGNOLIA")},
      {.class_name = "OSAGEVALE", .plug = lowlevel_camera("OSAGEVALE"), .region = SimulatedRegion{0, 0, 1000, 1000}},
      {"WREN", usb2_camera("WREN")},                   {"SISKIN_C", usb2_camera("SISKIN_C")},
      {"SISKIN_M", usb2_camera("SISKIN_M")},           {"FINCH_C", usb2_camera("FINCH_C")},
      {"OSIER", ccd_camera("OSIER")},                  {"PEAR", ccd_camera("PEAR")},
      {"HAZELL", ccd_camera("HAZELL")},                {"JUNIPER", ccd_camera("JUNIPER")},
      {"LARCH", ccd_camera("LARCH")},                  {"HAZELPRO", ccd_camera("HAZELPRO")},
      {"PECAN", ccd_camera("PECAN")},                  {"VIEWBALSAP", ccd_camera("VIEWBALSAP")},
      {"ELDER", ccd_camera("ELDER")},                  {"HAZEL", ccd_camera("HAZEL")},
      {"GINKGO", ccd_camera("GINKGO")},                {"BALSAPRO", ccd_camera("BALSAPRO")},
      {.class_name = "DAMSON", .plug = ccd_camera("DAMSON"), .exposure_request = 0x12},
      {"VIEWALDERH", ccd_camera("VIEWALDERH")},
      {"HOLLYS", ccd_camera("HOLLYS")},                {"KAPOK", ccd_camera("KAPOK")},
      {"MAPLE", ccd_camera("MAPLE")},                  {"HOLLYT", ccd_camera("HOLLYT")},
      {"MYRTLE", ccd_camera("MYRTLE")},
      {"COREGYPSUM", ccd_camera("COREGYPSUM")},        {"PLUM", ccd_camera("PLUM")},
      {"TEAKA", ccd_camera("TEAKA")},                  {"KYANITEA", ccd_camera("KYANITEA")},
      {"POPLAR", ccd_camera("POPLAR")},
      // BERYLA reads 2750 lines in 1x1 until a window limits the read to its 2720-line sensor.
      {.class_name = "BERYLA", .plug = ccd_camera("BERYLA"), .frame_size = std::pair<uint32_t, uint32_t>{3584, 2750}},
      {"LAZULIA", ccd_camera("LAZULIA")},              {"QUINCE", ccd_camera("QUINCE")},
      {"TAMARACKA", ccd_camera("TAMARACKA")},          {"IOLITEA", ccd_camera("IOLITEA")},
      {"JADE", ccd_camera("JADE")},
      // Its 5120 columns read less the seam between its halves.
      {.class_name = "MICAAD", .plug = ccd_camera("MICAAD"), .frame_size = std::pair<uint32_t, uint32_t>{4979, 3328}},
      {"LARK_M", usb2_camera("LARK_M")},               {"LARK_C", usb2_camera("LARK_C")},
      {"POLARWISP", usb2_camera("POLARWISP")},
      {"EGRET", usb2_camera("EGRET")},                 {"MARTIN_C", usb2_camera("MARTIN_C")},
      {"TERNDAMSONS_M", usb2_camera("TERNDAMSONS_M")}, {"TERNDAMSONS_C", usb2_camera("TERNDAMSONS_C")},
      {"TERNDAMSONF_M", usb2_camera("TERNDAMSONF_M")},
      {.class_name = "VIEWWILLOWE",
       .plug = [](ScanRig& rig) { return rig.plug(sim::make_viewwillowe_camera("VIEWWILLOWE")); },
       .frames_refused = true},
  };
  return rows;
}

}  // namespace

// Compares whole names with their case, so "OSAGE" does not stop at OSAGEVALE. The first match
// wins: a second row of the same name would never be returned here, yet both name lists would
// still carry it.
const SimulatedModel* simulated_model(const std::string& class_name) {
  // Iterates by reference because the address of the row is returned; the address of a loop copy
  // would dangle.
  for (const SimulatedModel& m : models())
    if (class_name == m.class_name) return &m;
  return nullptr;
}

std::vector<std::string> simulated_class_names() {
  std::vector<std::string> names;
  for (const SimulatedModel& m : models()) names.emplace_back(m.class_name);
  return names;
}

std::vector<std::string> frame_class_names() {
  std::vector<std::string> names;
  // Leaves out KITEGUAVAC and VIEWWILLOWE. The flag starts false, so a new row joins the frame
  // tests unless it opts out.
  for (const SimulatedModel& m : models())
    if (!m.frames_refused) names.emplace_back(m.class_name);
  return names;
}

bool has_winusb_model(const std::string& class_name) {
  // Has to agree with plug_simulated_winusb_model on which classes qualify. VIEWWILLOWE is matched
  // by its literal name here, while the plugging function lets the camera's factory decide.
  return class_name == "VIEWWILLOWE" || sim::ccd_camera_has_winusb(class_name);
}

std::shared_ptr<sim::SimDevice> plug_simulated_model(ScanRig& rig, const std::string& class_name,
                                                     const Serial& serial) {
  const SimulatedModel* model = simulated_model(class_name);
  // Returns before the rig is touched, so an unknown class leaves it as it was.
  if (model == nullptr) return nullptr;
  auto device = model->plug(rig);
  constexpr uint16_t kSerialAddress = 0x10;
  // The serial goes in after plugging, through the pointer the rig handed back, so a scan has to
  // come after this call to render it into the id. The address is the same for all camera
  // families.
  device->write_eeprom(kSerialAddress, serial);
  return device;
}

// Of the simulated cameras the old CCD models and VIEWWILLOWE have a WinUSB identity.
std::shared_ptr<sim::SimDevice> plug_simulated_winusb_model(ScanRig& rig, const std::string& class_name) {
  // A null from this factory means the class is not its own, and the CCD models are tried next.
  if (auto willow = sim::make_viewwillowe_camera(class_name)) return rig.plug(std::move(willow));
  // Asked before the camera is made, so a class without the identity yields null and nothing is
  // plugged.
  if (!sim::ccd_camera_has_winusb(class_name)) return nullptr;
  // Uses the same factory as the table's CCD rows, with the WinUSB option added. No serial is
  // written on this path, unlike in plug_simulated_model.
  return rig.plug(sim::make_ccd_camera(class_name, {.winusb = true}));
}

}  // namespace zv::test
