// Vendor-kit device objects over the backend: devices of the kit's driver class opened by
// index, their endpoints, the port reset, and the FX3 boot loader.
#include "platform/usb/cyapi_endpoint_impl.h"
#include "platform/usb/host_state.h"
#include "platform/win32/kernel_objects.h"

// {AE18AA60-7F6A-11D4-97DD-00010229B959}
const GUID CYUSBDRV_GUID = {0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};

namespace {

using zv::usb::detail::host_state;

// Ties a registry handle to a device object without owning it. The destructor of the device object
// takes the entry out of the registry.
struct DeviceObjectEntry : zv::platform::KernelObject {
  explicit DeviceObjectEntry(CCyUSBDevice* o) : object(o) {}
  CCyUSBDevice* const object;
};

// An index given to Open is a position in this filtered list. The list is built afresh on each
// call, so an index may mean another device once something is plugged in or removed.
std::vector<std::shared_ptr<zv::usb::UsbDevice>> devices_of_class(const GUID& guid) {
  auto all = zv::usb::UsbBus::instance().devices(zv::usb::Transport::VendorKit);
  std::vector<std::shared_ptr<zv::usb::UsbDevice>> found;
  for (auto& d : all)
    if (d->identity().interface_guid == guid) found.push_back(std::move(d));
  return found;
}

}  // namespace

// Finding no device, or failing to open it, is not reported here; the object is then simply
// closed, which IsOpen shows.
CCyUSBDevice::CCyUSBDevice(HANDLE, GUID guid) : guid_(guid) {
  registry_handle_ = zv::platform::register_kernel_object(std::make_shared<DeviceObjectEntry>(this));
  ++host_state().device_objects;
  if (DeviceCount() > 0) Open(0);
}

CCyUSBDevice::~CCyUSBDevice() {
  Close();
  zv::platform::unregister_kernel_object(registry_handle_);
  --host_state().device_objects;
}

// The pointer is borrowed: holding it does not keep the object alive.
CCyUSBDevice* CCyUSBDevice::FromHandle(HANDLE handle) {
  auto entry = zv::platform::resolve_as<DeviceObjectEntry>(handle);
  return entry ? entry->object : nullptr;
}

UCHAR CCyUSBDevice::DeviceCount() {
  const size_t n = devices_of_class(guid_).size();
  // Capped because the cast keeps only the low byte: 256 devices would otherwise be reported as 0.
  return static_cast<UCHAR>(n > 255 ? 255 : n);
}

bool CCyUSBDevice::Open(UCHAR index) {
  // The old device is let go before the new one is looked up, so a failed Open leaves the object
  // closed, not on its former device.
  Close();
  auto devices = devices_of_class(guid_);
  if (index >= devices.size()) return false;
  auto device = devices[index];
  if (device->open(false) != zv::usb::Status::Ok) return false;
  bind(std::move(device));
  return true;
}

void CCyUSBDevice::Close() { unbind(); }

bool CCyUSBDevice::IsOpen() const {
  std::lock_guard lock(mutex_);
  // Being attached is not enough: if the device was opened at connection 3 and now reports 4, this
  // object counts as closed until it is opened again.
  return device_ && device_->attached() && device_->connection() == connection_;
}

bool CCyUSBDevice::Reset() {
  auto device = backend();
  if (!device || !IsOpen()) return false;
  device->reset_port();
  ++host_state().device_resets;
  return true;
}

CCyUSBEndPoint* CCyUSBDevice::EndPointOf(UCHAR address) {
  // IsOpen locks mutex_ itself and the mutex is not recursive, so this check has to come before
  // the lock. The pointer returned below belongs to endpoints_ and dies with the next Close or
  // Open.
  if (!IsOpen()) return nullptr;
  std::lock_guard lock(mutex_);
  for (const auto& ep : endpoints_)
    if (ep->Address == address) return ep.get();
  return nullptr;
}

std::shared_ptr<zv::usb::UsbDevice> CCyUSBDevice::backend() const {
  std::lock_guard lock(mutex_);
  return device_;
}

void CCyUSBDevice::bind(std::shared_ptr<zv::usb::UsbDevice> device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
  connection_ = device_->connection();
  const auto& id = device_->identity();
  VendorID = id.vendor_id;
  ProductID = id.product_id;
  bSuperSpeed = id.super_speed;
  bHighSpeed = !id.super_speed;

  // Takes ownership of a new endpoint and gives it the device and connection it works on, which
  // its constructor does not set.
  auto add = [&](CCyUSBEndPoint* ep) {
    ep->impl_->device = device_;
    ep->impl_->connection = connection_;
    endpoints_.emplace_back(ep);
    return ep;
  };
  ControlEndPt = static_cast<CCyControlEndPoint*>(add(new CCyControlEndPoint(this, 0)));
  for (const auto& info : device_->endpoints()) {
    switch (info.type) {
      case zv::usb::EndpointType::Bulk: {
        auto* ep = static_cast<CCyBulkEndPoint*>(add(new CCyBulkEndPoint(this, info.address)));
        // The first bulk endpoint in each direction takes the public pointer. With inputs 0x81 and
        // then 0x82, BulkInEndPt stays on 0x81 and the other is reached through EndPointOf.
        CCyBulkEndPoint*& slot = info.is_in() ? BulkInEndPt : BulkOutEndPt;
        if (slot == nullptr) slot = ep;
        break;
      }
      case zv::usb::EndpointType::Interrupt:
        add(new CCyInterruptEndPoint(this, info.address));
        break;
      case zv::usb::EndpointType::Isochronous:
        add(new CCyIsocEndPoint(this, info.address));
        break;
      case zv::usb::EndpointType::Control:
        break;  // the one control endpoint is made above
    }
  }
}

// Moves everything out under the lock and tears it down after releasing it, because an endpoint's
// destructor joins its worker and may wait for transfers on other threads. On a closed object
// there is nothing to move and nothing happens.
void CCyUSBDevice::unbind() {
  std::vector<std::unique_ptr<CCyUSBEndPoint>> endpoints;
  std::shared_ptr<zv::usb::UsbDevice> device;
  uint64_t connection = 0;
  {
    std::lock_guard lock(mutex_);
    endpoints.swap(endpoints_);
    device.swap(device_);
    connection = connection_;
    ControlEndPt = nullptr;
    BulkInEndPt = nullptr;
    BulkOutEndPt = nullptr;
    VendorID = 0;
    ProductID = 0;
    bSuperSpeed = false;
    bHighSpeed = false;
  }
  endpoints.clear();  // each endpoint ends its transfers first
  // Closed only if the device is still on the connection this object opened; a later connection is
  // not this object's to close.
  if (device && device->connection() == connection) device->close(false);
}

bool CCyFX3Device::IsBootLoaderRunning() {
  auto device = backend();
  return device && IsOpen() && device->boot_loader_running();
}

// The name is checked first, so an empty one gives INVALID_FILE even with no device open. Any
// medium other than RAM gives FAILED, as does a download that the backend reports as unsuccessful.
FX3_FWDWNLOAD_ERROR_CODE CCyFX3Device::DownloadFw(const char* file_name, FX3_FWDWNLOAD_MEDIA_TYPE media) {
  if (file_name == nullptr || file_name[0] == '\0') return INVALID_FILE;
  auto device = backend();
  if (!device || !IsOpen() || media != RAM) return FAILED;
  return device->download_firmware(file_name) ? SUCCESS : FAILED;
}
