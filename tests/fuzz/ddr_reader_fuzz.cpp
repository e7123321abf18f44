// Runs the DDR frame reader against a scripted camera: fuzzed fill levels (failed and short
// answers included) and fuzzed bulk packets (short, failed, a head anywhere), for fuzzed frame
// geometries, reader options and buffer sizes. Whatever the camera says, the read ends (a
// camera that has nothing more to say is cancelled), writes nothing past the buffer and reports
// one of its outcomes; a level read always decodes to a level inside its format.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "camera/ddr_reader.h"
#include "camera/fpga_registers.h"
#include "camera/zorbase.h"
#include "cameras/lowlevel/lowlevel_models_ddr.h"
#include "cameras/lowlevel/sassafrasbase.h"
#include "cameras/usb3/kitedogwoodbase.h"
#include "cameras/usb3/kitemimosabase.h"
#include "cameras/usb3/kiteyarrowbase.h"
#include "fuzz_check.h"
#include "platform/clock.h"
#include "scripted_usb_device.h"
#include "transport/stream_port.h"

namespace {

using zv::fuzz::check;

constexpr uint16_t kProduct = 0x4041;
constexpr uint8_t kBulkIn = 0x82;
constexpr size_t kMaxBuffer = 1 << 18;
constexpr size_t kMaxLevelAnswers = 24;
constexpr size_t kMaxPackets = 12;
constexpr zv::DdrReadOptions kCallers[] = {zv::kDdrKiteYarrowBase, zv::kDdrKiteMimosaBase, zv::kDdrKiteDogwoodBase,
                                           zv::kDdrFluorite,       zv::kDdrSallowPro,       zv::kDdrSassafras,
                                           zv::kDdrGarnetCalcite};

// One port and camera for the run: the port's ring is too costly to make per input. Waits in
// library time pass a thousand times faster.
struct Rig {
  Rig() {
    zv::platform::set_time_scale(10000);
    cam.usbtype = ZORVEX_USBTYPE_CYUSB;
    port.set_usb_driver(ZORVEX_USBTYPE_CYUSB);
    cam.attach({&port, 0x1618, kProduct});
  }
  zv::StreamPort port;
  ZORBASE cam;
};

bool known(zv::DdrReadStatus s) {
  using S = zv::DdrReadStatus;
  return s == S::Ok || s == S::Aborted || s == S::NoImage || s == S::Damaged || s == S::TimedOut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  FuzzedDataProvider in(data, size);
  const zv::DdrReadOptions options = in.PickValueInArray(kCallers);
  const zv::DdrFrame frame{in.ConsumeIntegralInRange<uint32_t>(0, 512), in.ConsumeIntegralInRange<uint32_t>(0, 512),
                           in.ConsumeBool() ? 16u : 8u, static_cast<double>(in.ConsumeIntegral<uint16_t>())};
  // Exactly as large as asked, so the sanitizer sees the first byte past it.
  std::vector<uint8_t> buffer(in.ConsumeIntegralInRange<size_t>(1, kMaxBuffer));
  auto device = std::make_shared<zv::fuzz::ScriptedUsbDevice>(
      kProduct, std::vector<zv::usb::EndpointInfo>{{kBulkIn, zv::usb::EndpointType::Bulk}});
  const bool four_bytes = options.level_format == zv::DdrLevelFormat::Units32;
  device->script_control(zv::fuzz::TakeAnswers(in, kMaxLevelAnswers, four_bytes ? 4 : 3));
  device->script_pipe(kBulkIn, zv::fuzz::TakeAnswers(in, kMaxPackets, zv::kBigPackageSize));
  device->on_control_exhausted([] { rig.cam.flagquit = 1; });
  rig.cam.flagquit = 0;
  {
    zv::fuzz::PluggedDevice plugged(device);
    rig.port.bind(0x1618, kProduct);
    rig.port.bind_device(&plugged.object(), &rig.cam.pipelock);
    check(known(zv::read_image_in_ddr(rig.cam, plugged.handle(), frame, options, buffer)));
    rig.port.release(true);
  }

  const std::vector<uint8_t> level = in.ConsumeBytes<uint8_t>(4);
  if (level.size() == 4) {
    const int32_t l24 = zv::decode_ddr_level24(std::span<const uint8_t, 3>(level.data(), 3));
    const int32_t l32 = zv::decode_ddr_level32_units(std::span<const uint8_t, 4>(level.data(), 4));
    check(l24 >= 0 && l24 < (1 << 24));
    check(l32 >= 0 && l32 < (1 << 21));
    for (const zv::DdrReadOptions& o : kCallers) {
      for (int32_t l : {l24, l32, zv::decode_ddr_level32(std::span<const uint8_t, 4>(level.data(), 4))}) {
        check(zv::ddr_level_bytes(l, o) >= 0);
        check(zv::ddr_packets(l, o) >= -int64_t{o.kp1});
      }
    }
  }
  return 0;
}
