/*
 * Plays the device side of a USB connection in memory. A control, read or write transfer passes
 * the attachment check, then a scripted fault if one is due, then the camera model's handler or
 * data source, and is traced unless the device is gone. Waiting transfers sleep on one condition
 * variable and look again after every wake. Connection, pipe and fault state is kept under mutex_,
 * request handlers and EEPROM under model_mutex_, and control handlers run one at a time under
 * control_mutex_. Handlers and sources are called without mutex_, because they may call back into
 * the device.
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/usb/cyapi.h"
#include "sim/camera_model.h"

namespace zv::sim {

using usb::Status;
using usb::TransferResult;
using Clock = platform::RealClock;

namespace {

constexpr uint8_t kEepromRead = 0xCA;
constexpr uint8_t kFirmwareDateRead = 0xC2;
constexpr uint16_t kSerialAddress = 0x10;
constexpr size_t kEepromSize = 256;

// Gives the 36-character lower-case form without braces; with the terminator it fits the 40 bytes.
std::string guid_text(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

usb::DeviceIdentity identity_of(const DeviceSpec& spec) {
  // Numbers the devices of the whole process, so two with the same vendor and product still get
  // different paths: the first ends in sim0001, the next in sim0002. Atomic, as devices may be
  // created on several threads.
  static std::atomic<unsigned> instances{0};
  usb::DeviceIdentity id;
  id.transport = spec.transport;
  id.vendor_id = spec.vendor_id;
  id.product_id = spec.product_id;
  id.super_speed = spec.super_speed;
  id.serial = spec.serial;
  id.product_code = spec.product_code;
  id.interface_guid = spec.interface_guid;
  // The default has to be settled before the path is built, because the path ends with this GUID.
  // A WinUSB device keeps whatever its spec gave.
  if (spec.transport == usb::Transport::VendorKit && id.interface_guid == GUID{}) id.interface_guid = CYUSBDRV_GUID;
  char path[96];
  std::snprintf(path, sizeof path, "\\\\?\\usb#vid_%04x&pid_%04x#sim%04u#{", spec.vendor_id, spec.product_id,
                ++instances);
  id.path = path + guid_text(id.interface_guid) + "}";
  return id;
}

// Interrupt IN: the model's status block, cut to the read.
class StatusSource : public PipeSource {
 public:
  explicit StatusSource(StatusHandler handler) : handler_(std::move(handler)) {}
  Chunk fill(uint8_t* dst, size_t max) override {
    const std::vector<uint8_t> block = handler_(max);
    const size_t n = std::min(max, block.size());
    if (n > 0) std::memcpy(dst, block.data(), n);
    // Ready even for an empty block: the read then completes with zero bytes instead of waiting
    // for data.
    return {true, n};
  }

 private:
  StatusHandler handler_;
};

// Reduces a request fault or a pipe fault to its kind, so both sorts of transfer can share
// fault_outcome.
template <typename Fault>
std::optional<FaultKind> kind_of(const std::optional<Fault>& fault) {
  return fault ? std::optional<FaultKind>(fault->kind) : std::nullopt;
}

}  // namespace

DeviceSpec DeviceSpec::vendor_kit(uint16_t product_id, const std::array<uint8_t, 16>& serial) {
  DeviceSpec spec;
  spec.product_id = product_id;
  spec.serial = serial;
  return spec;
}

DeviceSpec DeviceSpec::winusb(std::string product_code, const GUID& interface_guid) {
  DeviceSpec spec;
  spec.transport = usb::Transport::WinUsb;
  spec.product_code = std::move(product_code);
  spec.interface_guid = interface_guid;
  return spec;
}

std::shared_ptr<SimDevice> SimDevice::create(DeviceSpec spec) {
  std::shared_ptr<SimDevice> device(new SimDevice(std::move(spec)));
  // Installed before the caller can set a model, so a model that registers the same request code
  // replaces the bare answer.
  device->install_bare_answers();
  return device;
}

SimDevice::SimDevice(DeviceSpec spec)
    : identity_(identity_of(spec)), endpoints_(spec.endpoints), boot_loader_(spec.boot_loader) {
  // The methods below look pipes up but add none. That is why the map can be searched without the
  // lock, and why a transfer may keep a pointer to its Pipe while it waits.
  for (const auto& e : endpoints_) pipes_[e.address].info = e;
  eeprom_.assign(kEepromSize, 0);
  // The 16 serial bytes land at 0x10 to 0x1F, where an EEPROM read finds them.
  std::copy(spec.serial.begin(), spec.serial.end(), eeprom_.begin() + kSerialAddress);
}

SimDevice::~SimDevice() = default;

// The answers a device gives without a camera model. They run with control_mutex_ held but not
// model_mutex_, which they take themselves.
void SimDevice::install_bare_answers() {
  on_request(kEepromRead, [this](const usb::ControlSetup& setup, std::span<uint8_t> data) {
    // A write with this code is accepted whole and changes nothing.
    if (!setup.is_in()) return ControlAnswer::ok(data.size());
    const std::vector<uint8_t> bytes = read_eeprom(setup.index, data.size());
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return ControlAnswer::ok(data.size());
  });
  on_request(kFirmwareDateRead, [this](const usb::ControlSetup& setup, std::span<uint8_t> data) {
    if (!setup.is_in()) return ControlAnswer::ok(data.size());
    std::lock_guard lock(model_mutex_);
    // A longer read ends short: asking for 64 bytes of the 10-byte date transfers 10.
    const size_t n = std::min(data.size(), firmware_date_.size());
    std::copy_n(firmware_date_.begin(), n, data.begin());
    return ControlAnswer::ok(n);
  });
}

// ---- bus ----

void SimDevice::plug() {
  {
    // The state is made fresh before the bus learns of the device, since open answers Gone until
    // attached_ is set. Handles left from an earlier connection no longer count. Plugging an
    // attached device changes nothing.
    std::lock_guard lock(mutex_);
    if (attached_) return;
    attached_ = true;
    ++connection_;
    open_shared_ = 0;
    open_exclusive_ = false;
    unplug_next_ = false;
  }
  usb::UsbBus::instance().attach(shared_from_this());
}

void SimDevice::unplug() {
  usb::UsbBus::instance().detach(shared_from_this());
  on_detach();  // also when the bus did not hold it
}

// Running it twice for one unplug does no harm. The wake makes waiting transfers look again, and
// interruption answers Gone while the device is detached. The open counts stay as they are until
// the next plug.
void SimDevice::on_detach() {
  {
    std::lock_guard lock(mutex_);
    attached_ = false;
    unplug_next_ = false;
  }
  changed_.notify_all();
}

// Works once, on the next control or pipe transfer, which itself ends as Gone. A plug or unplug
// before that cancels it.
void SimDevice::unplug_at_next_transfer() {
  std::lock_guard lock(mutex_);
  unplug_next_ = true;
}

// Refuses new opens; handles already open go on working.
void SimDevice::set_busy(bool busy) {
  std::lock_guard lock(mutex_);
  busy_ = busy;
}

int SimDevice::open_count() const {
  std::lock_guard lock(mutex_);
  return open_shared_ + (open_exclusive_ ? 1 : 0);
}

Status SimDevice::open(bool exclusive) {
  std::lock_guard lock(mutex_);
  if (!attached_) return Status::Gone;
  // Shared handles may coexist, an exclusive one tolerates no other: with two shared handles open,
  // an exclusive open gets Busy while a third shared one succeeds.
  if (busy_ || open_exclusive_ || (exclusive && open_shared_ > 0)) return Status::Busy;
  if (exclusive)
    open_exclusive_ = true;
  else
    ++open_shared_;
  return Status::Ok;
}

void SimDevice::close(bool exclusive) {
  std::lock_guard lock(mutex_);
  if (exclusive)
    open_exclusive_ = false;
  else if (open_shared_ > 0)
    --open_shared_;
}

// ---- model and handlers ----

void SimDevice::set_model(std::unique_ptr<CameraModel> model) {
  model_ = std::move(model);
  // No lock is held here, because install registers its handlers through methods that lock for
  // themselves.
  if (model_) model_->install(*this);
}

void SimDevice::on_request(uint8_t request, RequestHandler handler) {
  std::lock_guard lock(model_mutex_);
  requests_[request] = std::move(handler);
}

void SimDevice::on_pipe_out(uint8_t endpoint, PipeOutHandler handler) {
  std::lock_guard lock(mutex_);
  // An endpoint the device lacks is ignored, and the handler is dropped.
  if (auto it = pipes_.find(endpoint); it != pipes_.end()) it->second.out = std::move(handler);
}

void SimDevice::on_interrupt_in(uint8_t endpoint, StatusHandler handler) {
  set_in_source(endpoint, std::make_shared<StatusSource>(std::move(handler)));
}

void SimDevice::set_in_source(uint8_t endpoint, std::shared_ptr<PipeSource> source) {
  if (source) {
    // The device owns the source, so a strong reference in the waker would keep both alive for
    // ever. The weak one also lets a source that outlives the device call it without effect.
    source->set_waker([weak = weak_from_this()] {
      if (auto device = weak.lock()) device->notify_data();
    });
  }
  {
    std::lock_guard lock(mutex_);
    if (auto it = pipes_.find(endpoint); it != pipes_.end()) it->second.source = std::move(source);
  }
  // Reads may already be waiting on a pipe that had no source; they have to look again.
  notify_data();
}

// A counter rather than a flag, so that no arrival is missed. A read notes version 7 and finds its
// source empty; if data arrives before it sleeps, the version is 8 and its wait returns at once.
void SimDevice::notify_data() {
  {
    std::lock_guard lock(mutex_);
    ++data_version_;
  }
  changed_.notify_all();
}

void SimDevice::write_eeprom(uint16_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(model_mutex_);
  // The memory grows to fit, with zeros in any gap: two bytes at 0x1FF take it from 256 to 513
  // bytes.
  if (eeprom_.size() < address + bytes.size()) eeprom_.resize(address + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), eeprom_.begin() + address);
}

std::vector<uint8_t> SimDevice::read_eeprom(uint16_t address, size_t length) const {
  std::lock_guard lock(model_mutex_);
  std::vector<uint8_t> bytes(length, 0);
  // Bytes beyond the end of the memory read as zero, so the result has the full length asked for.
  for (size_t i = 0; i < length && address + i < eeprom_.size(); ++i) bytes[i] = eeprom_[address + i];
  return bytes;
}

void SimDevice::set_series_block(uint16_t address, uint8_t series, uint8_t colour) {
  const uint8_t block[] = {series, colour};
  write_eeprom(address, block);
}

void SimDevice::set_firmware_date(const std::array<uint8_t, 10>& date) {
  std::lock_guard lock(model_mutex_);
  firmware_date_ = date;
}

std::vector<std::string> SimDevice::firmware_downloads() const {
  std::lock_guard lock(model_mutex_);
  return downloads_;
}

// The path is recorded and nothing is opened, so the download succeeds whatever it names.
// Afterwards the device no longer counts as a boot loader.
bool SimDevice::download_firmware(const std::string& image_path) {
  {
    std::lock_guard lock(model_mutex_);
    downloads_.push_back(image_path);
  }
  boot_loader_ = false;
  return true;
}

// ---- counters and faults ----

uint64_t SimDevice::port_resets() const {
  std::lock_guard lock(mutex_);
  return port_resets_;
}

uint64_t SimDevice::pipe_aborts(uint8_t endpoint) const {
  std::lock_guard lock(mutex_);
  auto it = pipes_.find(endpoint);
  return it == pipes_.end() ? 0 : it->second.aborts;
}

uint64_t SimDevice::pipe_resets(uint8_t endpoint) const {
  std::lock_guard lock(mutex_);
  auto it = pipes_.find(endpoint);
  return it == pipes_.end() ? 0 : it->second.resets;
}

int SimDevice::waiting_transfers() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

int SimDevice::held_transfers() const {
  std::lock_guard lock(mutex_);
  return held_;
}

// Frees the transfers held at this moment. One held later notes the new count and waits for
// another release.
void SimDevice::release_held() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

void SimDevice::add_fault(const RequestFault& fault) {
  std::lock_guard lock(mutex_);
  faults_.add(fault);
}

void SimDevice::add_fault(const PipeFault& fault) {
  std::lock_guard lock(mutex_);
  faults_.add(fault);
}

void SimDevice::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// Once silence is turned on and this returns, the pipe delivers nothing until it is lifted. Must
// not be called from the fill of a source on the same endpoint: that read counts as sending until
// fill returns, so the call would wait for itself.
void SimDevice::set_silent(uint8_t endpoint, bool silent) {
  {
    std::unique_lock lock(mutex_);
    auto it = pipes_.find(endpoint);
    if (it == pipes_.end()) return;
    it->second.silent = silent;
    // A transfer past its look at the silence takes its data now: it ends first.
    changed_.wait(lock, [&] { return it->second.sending == 0; });
  }
  notify_data();  // transfers waiting look again
}

// Reads that found no data or met silence. A read kept back by a NoAnswer or Hold fault shows in
// waiting_transfers instead.
int SimDevice::data_waits(uint8_t endpoint) const {
  std::lock_guard lock(mutex_);
  auto it = pipes_.find(endpoint);
  return it == pipes_.end() ? 0 : it->second.data_waits;
}

bool SimDevice::bulk_data_waits() const {
  std::lock_guard lock(mutex_);
  return std::any_of(pipes_.begin(), pipes_.end(), [](const auto& entry) {
    const Pipe& pipe = entry.second;
    return pipe.info.is_in() && pipe.info.type == usb::EndpointType::Bulk && pipe.data_waits > 0;
  });
}

// Balances each raise of sending in read_from_source. A lost or empty chunk is settled there; a
// delivered one in read_pipe, after its trace entry, so the entry exists by the time set_silent
// returns.
void SimDevice::sent(const Pipe& pipe) {
  bool silenced = false;
  {
    std::lock_guard lock(mutex_);
    silenced = --pipe.sending == 0 && pipe.silent;
  }
  if (silenced) changed_.notify_all();  // set_silent waits for this
}

void SimDevice::set_reenumerate_on_port_reset(bool on) {
  std::lock_guard lock(mutex_);
  reenumerate_on_reset_ = on;
}

// ---- transfers ----

bool SimDevice::has_endpoint(uint8_t address) const { return address == 0 || pipes_.count(address) != 0; }

// Called with mutex_ held and returns with it held. False means the transfer must end as Gone.
bool SimDevice::enter_transfer(std::unique_lock<std::mutex>& lock) {
  if (unplug_next_) {
    // unplug takes mutex_ through on_detach, so keeping it here would deadlock.
    lock.unlock();
    unplug();
    lock.lock();
    return false;
  }
  return attached_;
}

// The one place that decides whether a transfer must stop; Gone outranks Aborted. A control
// transfer has no pipe, so of the two abort checks just the cancel flag concerns it.
Status SimDevice::interruption(const Watch& watch) const {
  if (!attached_) return Status::Gone;
  if (watch.pipe && watch.pipe->abort_generation != watch.abort_generation) return Status::Aborted;
  if (watch.cancel && *watch.cancel) return Status::Aborted;
  return Status::Ok;
}

// Sleeps with the caller's lock. New data ends it with Ok if a version was given, the deadline
// with Timeout, and reaching until with Ok, which means look again. The deadline is tested first,
// so a retry time beyond it cannot prolong the transfer.
Status SimDevice::wait(std::unique_lock<std::mutex>& lock, const Watch& watch, std::optional<uint64_t> version,
                       Clock::time_point deadline, Clock::time_point until) {
  ++waiting_;
  struct Leave {
    int& waiting;
    ~Leave() { --waiting; }
  } leave{waiting_};
  for (;;) {
    if (const Status s = interruption(watch); s != Status::Ok) return s;
    if (version && data_version_ != *version) return Status::Ok;
    const auto now = Clock::now();
    if (now >= deadline) return Status::Timeout;
    if (now >= until) return Status::Ok;
    changed_.wait_until(lock, std::min(deadline, until));
  }
}

// An empty result tells the caller to carry on: there was no fault, a hold was released, or the
// kind is Short or Lose, which the pipe transfers apply to the data themselves.
std::optional<Status> SimDevice::fault_outcome(std::optional<FaultKind> kind, const Watch& watch,
                                               Clock::time_point deadline) {
  if (!kind) return std::nullopt;
  switch (*kind) {
    case FaultKind::Fail:
      return Status::Failed;
    case FaultKind::Stall:
      return Status::Stalled;
    case FaultKind::NoAnswer: {
      std::unique_lock lock(mutex_);
      return wait(lock, watch, std::nullopt, deadline);
    }
    case FaultKind::Hold:
      return hold(watch, deadline);
    case FaultKind::Short:
    case FaultKind::Lose:
      break;
  }
  return std::nullopt;
}

std::optional<Status> SimDevice::hold(const Watch& watch, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The count is noted on entry, so an earlier release does not free this transfer.
  const uint64_t release = releases_;
  ++waiting_;
  ++held_;
  // Declared after the lock and so destroyed before it: the counts drop while the mutex is still
  // held, whichever return is taken.
  struct Leave {
    int& waiting;
    int& held;
    ~Leave() {
      --waiting;
      --held;
    }
  } leave{waiting_, held_};
  for (;;) {
    if (const Status s = interruption(watch); s != Status::Ok) return s;
    if (releases_ != release) return std::nullopt;
    if (Clock::now() >= deadline) return Status::Timeout;
    changed_.wait_until(lock, deadline);
  }
}

void SimDevice::wake_waiters() {
  { std::lock_guard lock(mutex_); }  // a waiter is either before its check or inside its wait
  changed_.notify_all();
}

TransferResult SimDevice::control(const usb::ControlSetup& setup, uint8_t* data, uint32_t timeout_ms,
                                  const usb::CancelFlag* cancel) {
  if (setup.length > 0 && data == nullptr) return {Status::Failed, 0};
  const auto deadline = platform::real_deadline_after_ms(usb::bounded_wait_ms(timeout_ms));
  const Watch watch{nullptr, 0, cancel};
  std::optional<RequestFault> fault;
  {
    std::unique_lock lock(mutex_);
    if (!enter_transfer(lock)) return {Status::Gone, 0};
    // Taken in the same locked step as the attachment check, so a request refused as Gone uses up
    // no fault.
    fault = faults_.take_request(setup.request);
  }
  TransferResult r;
  if (const auto outcome = fault_outcome(kind_of(fault), watch, deadline)) {
    r.status = *outcome;
  } else {
    RequestHandler handler;
    {
      std::lock_guard lock(model_mutex_);
      // Copied out, because the handler may need model_mutex_ itself, as the bare answers do.
      if (auto it = requests_.find(setup.request); it != requests_.end()) handler = it->second;
    }
    // Taken after any fault has run its course, so a held or unanswered request does not block the
    // others.
    std::lock_guard ep0(control_mutex_);
    const std::span<uint8_t> stage(data, setup.length);
    // Without a handler, a read stalls and a write is accepted whole.
    const ControlAnswer answer = handler              ? handler(setup, stage)
                                 : setup.is_in()      ? ControlAnswer::stall()
                                                      : ControlAnswer::ok(setup.length);
    r.status = answer.status;
    // A handler that claims more than the host asked for is cut to the setup length.
    r.transferred = answer.status == Status::Ok ? std::min<size_t>(answer.length, setup.length) : 0;
  }
  if (r.status == Status::Gone) return r;
  TraceEntry e;
  e.kind = TraceEntry::Kind::Control;
  e.setup = setup;
  e.length = r.transferred;
  e.status = r.status;
  // A write keeps its whole payload even if it failed; a read keeps just the bytes that were
  // answered.
  if (data) e.data.assign(data, data + (setup.is_in() ? r.transferred : setup.length));
  trace_.add(std::move(e));
  return r;
}

// An unknown endpoint or wrong direction fails before any fault or pending unplug is used up. The
// abort generation is noted under the lock, so an abort from here on stops the transfer at its
// next check.
Status SimDevice::begin_pipe_transfer(uint8_t endpoint, bool in, Watch& watch, std::optional<PipeFault>& fault) {
  auto it = pipes_.find(endpoint);
  if (it == pipes_.end() || it->second.info.is_in() != in) return Status::Failed;
  std::unique_lock lock(mutex_);
  if (!enter_transfer(lock)) return Status::Gone;
  watch.pipe = &it->second;
  watch.abort_generation = it->second.abort_generation;
  fault = faults_.take_pipe(endpoint);
  return Status::Ok;
}

TransferResult SimDevice::read_pipe(uint8_t endpoint, uint8_t* data, size_t length, uint32_t timeout_ms,
                                    const usb::CancelFlag* cancel) {
  if (length > 0 && data == nullptr) return {Status::Failed, 0};
  const auto deadline = platform::real_deadline_after_ms(usb::bounded_wait_ms(timeout_ms));
  Watch watch{nullptr, 0, cancel};
  std::optional<PipeFault> fault;
  if (const Status s = begin_pipe_transfer(endpoint, true, watch, fault); s != Status::Ok) return {s, 0};
  const Pipe& pipe = *watch.pipe;
  TransferResult r;
  bool from_source = false;
  if (const auto outcome = fault_outcome(kind_of(fault), watch, deadline)) {
    r.status = *outcome;
  } else {
    r = read_from_source(pipe, watch, data, length, fault, deadline);
    from_source = r.status == Status::Ok;
  }
  if (r.status == Status::Gone) return r;
  const bool keep = pipe.info.type == usb::EndpointType::Interrupt;  // bulk data is too big to keep
  record(TraceEntry::Kind::PipeIn, endpoint, std::span<const uint8_t>(data, keep ? r.transferred : 0), r);
  if (from_source) sent(pipe);
  return r;
}

TransferResult SimDevice::read_from_source(const Pipe& pipe, const Watch& watch, uint8_t* data, size_t length,
                                           const std::optional<PipeFault>& fault, Clock::time_point deadline) {
  const bool shorten = fault && fault->kind == FaultKind::Short;
  bool lose = fault && fault->kind == FaultKind::Lose;
  // Shortened and lost data goes here first, so the caller's buffer receives nothing it should not
  // see.
  std::vector<uint8_t> scratch(shorten || lose ? length : 0);
  for (;;) {
    uint64_t version = 0;
    std::shared_ptr<PipeSource> source;
    {
      std::unique_lock lock(mutex_);
      if (const Status s = interruption(watch); s != Status::Ok) return {s, 0};
      if (pipe.silent) {
        // Silence is checked before the source is asked, so its data stays where it is. Lifting
        // the silence raises the version and ends this wait.
        if (const Status s = wait_for_data(lock, pipe, watch, data_version_, deadline); s != Status::Ok) return {s, 0};
        continue;
      }
      // A bulk pipe without a source waits for one instead.
      if (pipe.info.type == usb::EndpointType::Interrupt && !pipe.source) return {Status::Stalled, 0};
      version = data_version_;
      source = pipe.source;
      // Raised under the lock that covered the silence check, so set_silent either stops this read
      // or waits for it.
      ++pipe.sending;
    }
    // Completes at once without asking the source, so no data is used up.
    if (length == 0) return {Status::Ok, 0};
    PipeSource::Chunk chunk;
    if (source) chunk = source->fill(shorten || lose ? scratch.data() : data, length);
    if (chunk.ready) {
      if (lose) {
        lose = false;  // that device transfer is gone; the read takes the next one
        sent(pipe);
        continue;
      }
      if (!shorten) return {Status::Ok, chunk.length};
      // With a chunk of 512 bytes and a fault length of 100, the caller gets 100; the other 412
      // have left the source and are gone.
      const size_t n = std::min(chunk.length, fault->length);
      std::memcpy(data, scratch.data(), n);
      return {Status::Ok, n};
    }
    sent(pipe);  // nothing taken: the wait below looks at the silence again
    auto until = Clock::time_point::max();
    // The source names a time on the platform clock, turned here into a real delay: 5,000,000 with
    // the clock at 4,998,500 gives 1.5 ms. A negative value sets no retry time, and the read
    // relies on being notified.
    if (chunk.retry_at_us >= 0)
      until = Clock::now() + platform::real_duration_of_ms((chunk.retry_at_us - platform::now_us()) / 1000.0);
    std::unique_lock lock(mutex_);
    if (const Status s = wait_for_data(lock, pipe, watch, version, deadline, until); s != Status::Ok) return {s, 0};
  }
}

// Counts the read in data_waits for as long as it sleeps; wait returns with the lock held, so both
// changes are made under it.
Status SimDevice::wait_for_data(std::unique_lock<std::mutex>& lock, const Pipe& pipe, const Watch& watch,
                                uint64_t version, Clock::time_point deadline, Clock::time_point until) {
  ++pipe.data_waits;
  const Status s = wait(lock, watch, version, deadline, until);
  --pipe.data_waits;
  return s;
}

TransferResult SimDevice::write_pipe(uint8_t endpoint, const uint8_t* data, size_t length, uint32_t timeout_ms,
                                     const usb::CancelFlag* cancel) {
  if (length > 0 && data == nullptr) return {Status::Failed, 0};
  const auto deadline = platform::real_deadline_after_ms(usb::bounded_wait_ms(timeout_ms));
  Watch watch{nullptr, 0, cancel};
  std::optional<PipeFault> fault;
  if (const Status s = begin_pipe_transfer(endpoint, false, watch, fault); s != Status::Ok) return {s, 0};
  TransferResult r;
  if (const auto outcome = fault_outcome(kind_of(fault), watch, deadline)) {
    r.status = *outcome;
  } else {
    PipeOutHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Copied so that it can be called without the lock.
      handler = watch.pipe->out;
    }
    // A Short write of 64 bytes with fault length 10 passes 10 to the handler and reports 10,
    // while the trace keeps all 64 beside that length.
    const size_t n = fault && fault->kind == FaultKind::Short ? std::min(length, fault->length) : length;
    const bool lost = fault && fault->kind == FaultKind::Lose;
    // A lost write reports its full length although the handler never sees it. A pipe without a
    // handler accepts everything; a handler that returns false stalls the write with nothing
    // transferred.
    const bool accepted = lost || !handler || handler(std::span<const uint8_t>(data, n));
    r = accepted ? TransferResult{Status::Ok, n} : TransferResult{Status::Stalled, 0};
  }
  if (r.status == Status::Gone) return r;
  record(TraceEntry::Kind::PipeOut, endpoint, std::span<const uint8_t>(data, length), r);
  return r;
}

void SimDevice::record(TraceEntry::Kind kind, uint8_t endpoint, std::span<const uint8_t> data,
                       const TransferResult& r) {
  TraceEntry e;
  e.kind = kind;
  e.endpoint = endpoint;
  e.data.assign(data.begin(), data.end());
  e.length = r.transferred;
  e.status = r.status;
  trace_.add(std::move(e));
}

// Stops transfers already begun on this endpoint; a later one notes the new generation and runs
// normally. A source or handler that is already running is not interrupted, as the generation is
// tested around waits.
void SimDevice::abort_pipe(uint8_t endpoint) {
  {
    std::lock_guard lock(mutex_);
    auto it = pipes_.find(endpoint);
    if (it == pipes_.end()) return;
    ++it->second.abort_generation;
    ++it->second.aborts;
  }
  changed_.notify_all();
  record(TraceEntry::Kind::PipeAbort, endpoint, {}, {Status::Ok, 0});
}

// Counted and traced only: waiting transfers go on, and their data is untouched.
void SimDevice::reset_pipe(uint8_t endpoint) {
  {
    std::lock_guard lock(mutex_);
    auto it = pipes_.find(endpoint);
    if (it == pipes_.end()) return;
    ++it->second.resets;
  }
  record(TraceEntry::Kind::PipeReset, endpoint, {}, {Status::Ok, 0});
}

void SimDevice::reset_port() {
  bool reenumerate = false;
  {
    std::lock_guard lock(mutex_);
    ++port_resets_;
    // Copied out because unplug and plug take the mutex themselves. The replug clears the open
    // counts, so the host has to open the device again.
    reenumerate = reenumerate_on_reset_;
  }
  record(TraceEntry::Kind::PortReset, 0, {}, {Status::Ok, 0});
  if (reenumerate) {
    unplug();
    plug();
  }
}

}  // namespace zv::sim
