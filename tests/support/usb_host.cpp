/*
 * Lets the same test drive a simulated device through either of two USB stacks, the vendor kit or
 * WinUSB, behind the UsbHost interface. make_device prepares a device of the chosen shape and
 * make_host the host that reaches it: the vendor kit opens by index, while WinUSB looks up the
 * test GUID that make_device put in the spec. A host must be opened before it can transfer, and
 * each transfer hands back the byte count in `moved` apart from its success.
 */
#include "support/usb_host.h"

#include "platform/usb/host_controls.h"

namespace zv::test {
namespace {

// {6333544C-40F8-4640-84BA-8C36BA48016B}
const GUID kTestGuid = {0x6333544C, 0x40F8, 0x4640, {0x84, 0xBA, 0x8C, 0x36, 0xBA, 0x48, 0x01, 0x6B}};

// Path of the first device interface of the class, or an empty string when there is none or its
// details cannot be read.
std::string first_path(HDEVINFO set, const GUID& guid) {
  SP_DEVICE_INTERFACE_DATA data{};
  // SetupAPI checks cbSize to tell the structure's version, so it must be set before the call.
  data.cbSize = sizeof data;
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data)) return {};
  DWORD size = 0;
  // Called without a buffer, this fails by design and only reports the size needed, since the path
  // at the end of the structure varies in length.
  SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
  std::vector<char> storage(size);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  // The size of the fixed structure, not of the storage allocated; SetupAPI rejects other values.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) return {};
  return detail->DevicePath;
}

class VendorKitHost : public UsbHost {
 public:
  explicit VendorKitHost(int index) : index_(index) {}
  bool open() override {
    device_ = std::make_unique<CCyUSBDevice>();
    return device_->Open(static_cast<UCHAR>(index_));
  }
  bool is_open() override { return device_ && device_->IsOpen(); }
  void close() override { device_.reset(); }
  bool control(const usb::ControlSetup& setup, uint8_t* data, size_t& moved) override {
    CCyControlEndPoint* ep = device_ ? device_->ControlEndPt : nullptr;
    if (ep == nullptr) return false;
    // Read and Write take the request from these fields, so all of them are set before each
    // transfer.
    ep->Target = TGT_DEVICE;
    ep->ReqType = REQ_VENDOR;
    ep->ReqCode = setup.request;
    ep->Value = setup.value;
    ep->Index = setup.index;
    // Goes in as the length wanted and comes back as the length moved.
    LONG length = setup.length;
    const bool ok = setup.is_in() ? ep->Read(data, length) : ep->Write(data, length);
    moved = static_cast<size_t>(length);
    return ok;
  }
  bool read(uint8_t endpoint, uint8_t* data, size_t length, size_t& moved, uint32_t timeout_ms) override {
    return xfer(endpoint, data, length, moved, timeout_ms);
  }
  bool write(uint8_t endpoint, const uint8_t* data, size_t length, size_t& moved, uint32_t timeout_ms) override {
    // One transfer call serves both directions and takes a non-const buffer, hence the cast.
    return xfer(endpoint, const_cast<uint8_t*>(data), length, moved, timeout_ms);
  }
  bool abort(uint8_t endpoint) override {
    CCyUSBEndPoint* ep = device_ ? device_->EndPointOf(endpoint) : nullptr;
    return ep != nullptr && ep->Abort();
  }
  std::string name() const override { return "vendor kit"; }
  uint64_t camera_handle() const override { return reinterpret_cast<uintptr_t>(device_.get()); }
  CCyUSBDevice* device() const { return device_.get(); }

 private:
  bool xfer(uint8_t endpoint, uint8_t* data, size_t length, size_t& moved, uint32_t timeout_ms) {
    // Cleared first, so a closed host or an unknown endpoint reports nothing moved.
    moved = 0;
    CCyUSBEndPoint* ep = device_ ? device_->EndPointOf(endpoint) : nullptr;
    if (ep == nullptr) return false;
    ep->TimeOut = timeout_ms;
    LONG n = static_cast<LONG>(length);
    const bool ok = ep->XferData(data, n);
    moved = static_cast<size_t>(n);
    return ok;
  }
  int index_;
  std::unique_ptr<CCyUSBDevice> device_;
};

class WinUsbHost : public UsbHost {
 public:
  ~WinUsbHost() override { close(); }
  bool open() override {
    close();
    file_ = open_device_file(kTestGuid);
    if (file_ == INVALID_HANDLE_VALUE) return false;
    // If this fails the file stays in file_, and the next close(), open() or the destructor closes
    // it.
    return WinUsb_Initialize(file_, &handle_) != FALSE;
  }
  bool is_open() override {
    UCHAR value = 0;
    ULONG length = 1;
    // Reading a pipe policy serves as the test of a live handle; the value itself is ignored. It
    // needs the device to have endpoint 0x82.
    return handle_ != nullptr && WinUsb_GetPipePolicy(handle_, 0x82, AUTO_CLEAR_STALL, &length, &value);
  }
  void close() override {
    // The WinUSB handle was made from the file, so it is freed first. Resetting both members below
    // lets close() run again, as it does from open() and the destructor.
    if (handle_ != nullptr) WinUsb_Free(handle_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    handle_ = nullptr;
    file_ = INVALID_HANDLE_VALUE;
  }
  bool control(const usb::ControlSetup& setup, uint8_t* data, size_t& moved) override {
    const WINUSB_SETUP_PACKET packet{setup.request_type, setup.request, setup.value, setup.index, setup.length};
    ULONG n = 0;
    const BOOL ok = WinUsb_ControlTransfer(handle_, packet, data, setup.length, &n, nullptr);
    moved = n;
    return ok != FALSE;
  }
  bool read(uint8_t endpoint, uint8_t* data, size_t length, size_t& moved, uint32_t timeout_ms) override {
    set_timeout(endpoint, timeout_ms);
    ULONG n = 0;
    const BOOL ok = WinUsb_ReadPipe(handle_, endpoint, data, static_cast<ULONG>(length), &n, nullptr);
    moved = n;
    return ok != FALSE;
  }
  bool write(uint8_t endpoint, const uint8_t* data, size_t length, size_t& moved, uint32_t timeout_ms) override {
    set_timeout(endpoint, timeout_ms);
    ULONG n = 0;
    const BOOL ok =
        WinUsb_WritePipe(handle_, endpoint, const_cast<uint8_t*>(data), static_cast<ULONG>(length), &n, nullptr);
    moved = n;
    return ok != FALSE;
  }
  bool abort(uint8_t endpoint) override { return WinUsb_AbortPipe(handle_, endpoint) != FALSE; }
  std::string name() const override { return "WinUSB"; }
  uint64_t camera_handle() const override { return reinterpret_cast<uintptr_t>(handle_); }

 private:
  void set_timeout(uint8_t endpoint, uint32_t timeout_ms) {
    // WinUSB takes a timeout of 0 as waiting without limit, so INFINITE becomes 0, and a caller's
    // own 0 means the same.
    ULONG value = timeout_ms == INFINITE ? 0 : timeout_ms;
    WinUsb_SetPipePolicy(handle_, endpoint, PIPE_TRANSFER_TIMEOUT, sizeof value, &value);
  }
  HANDLE file_ = INVALID_HANDLE_VALUE;
  WINUSB_INTERFACE_HANDLE handle_ = nullptr;
};

}  // namespace

const GUID& test_winusb_guid() { return kTestGuid; }

HANDLE open_device_file(const GUID& guid) {
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  const std::string path = first_path(set, guid);
  // The path is already copied into a string, so the set can be released before the file is
  // opened.
  SetupDiDestroyDeviceInfoList(set);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  // WinUsb_Initialize requires a file opened with FILE_FLAG_OVERLAPPED.
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

std::string shape_name(Shape shape) { return shape == Shape::VendorKit ? "VendorKit" : "WinUsb"; }

std::shared_ptr<sim::SimDevice> make_device(Shape shape, sim::DeviceSpec spec) {
  if (shape == Shape::VendorKit) {
    // Defaults fill only what the spec leaves unset, but on WinUSB the transport and GUID are
    // overwritten, as WinUsbHost looks for kTestGuid alone.
    if (spec.product_id == 0) spec.product_id = 0xC179;
  } else {
    spec.transport = usb::Transport::WinUsb;
    if (spec.product_code.empty()) spec.product_code = "HOLLYS";
    spec.interface_guid = kTestGuid;
  }
  return sim::SimDevice::create(std::move(spec));
}

std::unique_ptr<UsbHost> make_host(Shape shape, int index) {
  // Only the vendor kit uses the index; a WinUSB host opens the first device found.
  if (shape == Shape::VendorKit) return std::make_unique<VendorKitHost>(index);
  return std::make_unique<WinUsbHost>();
}

}  // namespace zv::test
