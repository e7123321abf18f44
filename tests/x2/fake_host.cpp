/*
 * Plays the host's side of a driver test: it stores settings, counts locks, records sleeps and
 * runs dialogs with a scripted user. A dialog request to the facade takes the next queued answer
 * and script, then the driver loads the dialog, gets its exchange object and runs it, and the
 * scripted user's events go straight back into the driver on the same thread. The probe's mutex_
 * guards the shared record and is not recursive, so code that holds it works on the probe's fields
 * directly and lets go before an observer runs.
 */
#include "tests/x2/fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zv::test {
namespace {

// Null counts as empty text, since building a std::string from a null pointer is undefined.
std::string text_of(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

// A dialog object handed out by the facade.
class FakeDialog : public X2ModalDialogInterface {
 public:
  // The exchange is built from state_, because the parameter has been moved from by then. This
  // relies on state_ being declared before exchange_, as members are initialised in declaration
  // order.
  FakeDialog(HostProbe& probe, std::shared_ptr<DialogState> state, DialogScript script, X2GUIEventInterface* events)
      : probe_(probe), state_(std::move(state)), script_(std::move(script)), events_(events), exchange_(state_) {}

  int loadUserInterface(const char* file, int deviceKind, int instanceIndex) override;
  X2GUIExchangeInterface* exchange() override;
  int exec(bool& pressedOK) override;
  const std::shared_ptr<DialogState>& state() const { return state_; }

 private:
  HostProbe& probe_;
  // Shared with the probe, so a test can still read the controls and events once the dialog is
  // gone.
  std::shared_ptr<DialogState> state_;
  DialogScript script_;
  X2GUIEventInterface* events_;
  FakeExchange exchange_;
  bool loaded_ = false;
};

const char* service_name(Service service) {
  switch (service) {
    case kSerXService: return "serx";
    case kFacadeService: return "facade";
    case kSleeperService: return "sleeper";
    case kIniService: return "ini";
    case kLoggerService: return "logger";
    case kMutexService: return "mutex";
    case kTickCountService: return "tickcount";
    default: return "?";
  }
}

// ---- HostProbe

std::vector<std::string> HostProbe::log() const {
  // The list is copied under the lock, so a test can walk it while driver threads go on adding
  // lines.
  std::lock_guard lock(mutex_);
  return log_;
}

void HostProbe::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void HostProbe::append_log(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

int HostProbe::deletions(Service service) const {
  std::lock_guard lock(mutex_);
  // A lookup with find keeps the method const and gives 0 for a service that was not deleted yet.
  const auto found = deletions_.find(service);
  return found == deletions_.end() ? 0 : found->second;
}

void HostProbe::set_deletion_observer(std::function<void(Service)> observer) {
  std::lock_guard lock(mutex_);
  deletion_observer_ = std::move(observer);
}

void HostProbe::record_deletion(Service service) {
  // The observer is copied and then run without the lock, since it may ask the probe something and
  // would deadlock otherwise. During the first deletion of the mutex, for example, it still reads
  // 0 from deletions(kMutexService).
  std::function<void(Service)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = deletion_observer_;
  }
  if (observer) observer(service);
  std::lock_guard lock(mutex_);
  ++deletions_[service];
  log_.push_back(std::string("delete ") + service_name(service));
}

LockCounts HostProbe::lock_counts() const {
  std::lock_guard lock(mutex_);
  return total_locks_;
}

// Lets a test separate its own calls from those of a driver's worker thread. A thread that made no
// call gets zeros.
LockCounts HostProbe::lock_counts_on_this_thread() const {
  std::lock_guard lock(mutex_);
  const auto found = thread_locks_.find(std::this_thread::get_id());
  return found == thread_locks_.end() ? LockCounts{} : found->second;
}

void HostProbe::reset_lock_counts() {
  std::lock_guard lock(mutex_);
  total_locks_ = {};
  thread_locks_.clear();
}

void HostProbe::record_lock_call(bool is_lock) {
  std::lock_guard lock(mutex_);
  // The first call from a thread creates its entry with both counts at 0.
  LockCounts& mine = thread_locks_[std::this_thread::get_id()];
  ++(is_lock ? total_locks_.locks : total_locks_.unlocks);
  ++(is_lock ? mine.locks : mine.unlocks);
}

std::vector<std::string> HostProbe::mutex_faults() const {
  std::lock_guard lock(mutex_);
  return mutex_faults_;
}

void HostProbe::record_mutex_fault(std::string fault) {
  std::lock_guard lock(mutex_);
  mutex_faults_.push_back(std::move(fault));
}

// Seeds the store without touching ini_writes_ or the log, so prepared settings are not mistaken
// for writes by the driver.
void HostProbe::ini_set(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  ini_[section][key] = value;
}

// Tells a missing key from one stored as empty text, which ini_get can't, as it returns an empty
// string for both.
bool HostProbe::ini_has(const std::string& section, const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = ini_.find(section);
  return found != ini_.end() && found->second.count(key) != 0;
}

std::string HostProbe::ini_get(const std::string& section, const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = ini_.find(section);
  if (found == ini_.end()) return {};
  const auto value = found->second.find(key);
  return value == found->second.end() ? std::string() : value->second;
}

std::vector<IniWrite> HostProbe::ini_writes() const {
  std::lock_guard lock(mutex_);
  return ini_writes_;
}

std::vector<int> HostProbe::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void HostProbe::queue_facade_answer(FacadeAnswer answer) {
  std::lock_guard lock(mutex_);
  facade_answers_.push_back(answer);
}

void HostProbe::queue_dialog(DialogScript script) {
  std::lock_guard lock(mutex_);
  dialog_scripts_.push_back(std::move(script));
}

int HostProbe::create_requests() const {
  std::lock_guard lock(mutex_);
  return create_requests_;
}

int HostProbe::release_requests() const {
  std::lock_guard lock(mutex_);
  return release_requests_;
}

int HostProbe::dialogs_given() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(dialogs_.size());
}

int HostProbe::unknown_releases() const {
  std::lock_guard lock(mutex_);
  return unknown_releases_;
}

std::vector<std::shared_ptr<DialogState>> HostProbe::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

// ---- services

FakeMutex::~FakeMutex() { probe_.record_deletion(kMutexService); }

void FakeMutex::lock() {
  // Counted before any waiting, so a call that blocks or turns out to be a fault is in the totals
  // too.
  probe_.record_lock_call(true);
  {
    std::lock_guard guard(owner_mutex_);
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
      ++depth_;  // taking it again would deadlock: note the fault and go on
      probe_.record_mutex_fault("lock by the thread that holds it");
      return;
    }
  }
  // owner_mutex_ must be free while this waits: the holder needs it in unlock, and keeping it here
  // would leave both threads stuck. The owner is written after the wait, when this thread really
  // has the lock.
  mutex_.lock();
  std::lock_guard guard(owner_mutex_);
  owner_ = std::this_thread::get_id();
  depth_ = 1;
}

void FakeMutex::unlock() {
  probe_.record_lock_call(false);
  {
    std::lock_guard guard(owner_mutex_);
    // Returns without touching mutex_, because unlocking a std::mutex that the thread doesn't hold
    // is undefined.
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
      probe_.record_mutex_fault("unlock by a thread that does not hold it");
      return;
    }
    // Each re-entry needs its own unlock. Two locks leave the depth at 2, the first unlock makes
    // it 1 and keeps the mutex held, and the second makes it 0 and goes on to release it.
    if (--depth_ > 0) return;
    // Cleared before the mutex is released. Afterwards another thread could already have stored
    // its id, and this would wipe it out.
    owner_ = std::thread::id();
  }
  mutex_.unlock();
}

FakeIniUtil::~FakeIniUtil() { probe_.record_deletion(kIniService); }

int FakeIniUtil::readString(const char* section, const char* key, const char* def, char* out, int outSize) {
  // A size below 1 has no room even for the terminator, so nothing is written.
  if (out == nullptr || outSize <= 0) return -1;
  const std::string s = text_of(section), k = text_of(key);
  // The default applies to a missing key alone; a value stored as empty text is returned as empty.
  const std::string value = probe_.ini_has(s, k) ? probe_.ini_get(s, k) : text_of(def);
  // One byte is kept for the terminator. With outSize 4 the value "hello" comes back as "hel", and
  // the result is still 0.
  const size_t length = std::min(value.size(), static_cast<size_t>(outSize - 1));
  std::memcpy(out, value.data(), length);
  out[length] = '\0';
  return 0;
}

int FakeIniUtil::readInt(const char* section, const char* key, int def) {
  const std::string s = text_of(section), k = text_of(key);
  if (!probe_.ini_has(s, k)) return def;
  // Reads the leading digits, so "12abc" gives 12. Text with no number gives 0 and not the
  // default, which is for a missing key.
  return static_cast<int>(std::strtol(probe_.ini_get(s, k).c_str(), nullptr, 10));
}

int FakeIniUtil::writeString(const char* section, const char* key, const char* value) {
  IniWrite write{text_of(section), text_of(key), text_of(value)};
  // Takes the probe's lock itself and edits its fields, since ini_set would lock the same mutex
  // again. The store, the log and the list of writes therefore change together.
  std::lock_guard lock(probe_.mutex_);
  probe_.ini_[write.section][write.key] = write.value;
  probe_.log_.push_back("ini.write " + write.section + "|" + write.key + "|" + write.value);
  // Moved last, after the log line has used its strings.
  probe_.ini_writes_.push_back(std::move(write));
  return 0;
}

// Goes through writeString, so a number is stored and recorded as text and readInt can parse it
// back.
int FakeIniUtil::writeInt(const char* section, const char* key, int value) {
  return writeString(section, key, std::to_string(value).c_str());
}

FakeSleeper::~FakeSleeper() { probe_.record_deletion(kSleeperService); }

void FakeSleeper::sleep(int ms) {
  std::lock_guard lock(probe_.mutex_);
  // sleeps_ keeps the plain numbers, while the log shows where each sleep fell among the other
  // events.
  probe_.sleeps_.push_back(ms);
  probe_.log_.push_back("sleep " + std::to_string(ms));
}

FakeFacade::FakeFacade(HostProbe& probe) : probe_(probe) {}

FakeFacade::~FakeFacade() {
  // Dialogs still out are destroyed first, so they are gone by the time the deletion observer
  // hears of the facade.
  live_.clear();
  probe_.record_deletion(kFacadeService);
}

// The meaning of in depends on the code: the receiver of the dialog's events for a create, the
// dialog itself for a release. live_ is not covered by the probe's lock throughout, so commands
// must come one at a time.
int FakeFacade::doCommand(int code, void* in, void** out) {
  if (code == zv::x2::kCreateDialog) {
    FacadeAnswer answer;
    DialogScript script;
    std::shared_ptr<DialogState> state;
    {
      std::lock_guard lock(probe_.mutex_);
      // Counted before the answer is looked up, so refused requests are included.
      ++probe_.create_requests_;
      probe_.log_.push_back("facade 101");
      if (!probe_.facade_answers_.empty()) {
        answer = probe_.facade_answers_.front();
        probe_.facade_answers_.pop_front();
      }
      if (answer.give_dialog) {
        // A script is used up only when a dialog is given. After a refusal, the next queued script
        // still waits for the next dialog.
        if (!probe_.dialog_scripts_.empty()) {
          script = std::move(probe_.dialog_scripts_.front());
          probe_.dialog_scripts_.pop_front();
        }
        state = std::make_shared<DialogState>();
        probe_.dialogs_.push_back(state);
      }
    }
    // Cleared first, so a refused request leaves the caller with null and not with an old pointer.
    if (out != nullptr) *out = nullptr;
    if (!answer.give_dialog || out == nullptr) return answer.result;
    // The cast from void* is right only if the caller passed an X2GUIEventInterface pointer. A
    // derived object's pointer turned straight into void* could hold another address.
    auto dialog = std::make_unique<FakeDialog>(probe_, state, std::move(script), static_cast<X2GUIEventInterface*>(in));
    *out = dialog.get();
    // The caller's pointer stays valid when live_ grows, as the vector moves the owning pointers
    // and not the dialogs.
    live_.push_back(std::move(dialog));
    return answer.result;
  }
  if (code == zv::x2::kReleaseDialog) {
    // Compares addresses without using in, so a stale or foreign pointer is simply not found.
    // Releasing a dialog twice therefore counts as an unknown release the second time.
    const auto found = std::find_if(live_.begin(), live_.end(), [in](const auto& d) { return d.get() == in; });
    std::lock_guard lock(probe_.mutex_);
    ++probe_.release_requests_;
    probe_.log_.push_back("facade 102");
    if (found == live_.end()) {
      ++probe_.unknown_releases_;
      return -1;
    }
    (*found)->state()->released = true;
    // Destroys the dialog; its state lives on in the probe's list.
    live_.erase(found);
    return 0;
  }
  return -1;
}

FakeSerX::~FakeSerX() { probe_.record_deletion(kSerXService); }
FakeLogger::~FakeLogger() { probe_.record_deletion(kLoggerService); }
FakeTickCount::~FakeTickCount() { probe_.record_deletion(kTickCountService); }

// ---- dialogs

int FakeDialog::loadUserInterface(const char* file, int deviceKind, int instanceIndex) {
  // The request is recorded before the result is decided, so a test can check the arguments of a
  // load that fails.
  state_->file = text_of(file);
  state_->device_kind = deviceKind;
  state_->instance_index = instanceIndex;
  probe_.append_log("dialog.load " + state_->file + " " + std::to_string(deviceKind) + " " +
                    std::to_string(instanceIndex));
  loaded_ = script_.load_result == 0;
  return script_.load_result;
}

X2GUIExchangeInterface* FakeDialog::exchange() {
  // Null until a load has succeeded, and also after one if the script withholds the exchange.
  return loaded_ && script_.give_exchange ? &exchange_ : nullptr;
}

// Runs the scripted user to the end before returning. The user acts even when the script then
// reports a failure, and in that case pressedOK keeps the caller's value.
int FakeDialog::exec(bool& pressedOK) {
  probe_.append_log("dialog.exec");
  state_->executed = true;
  bool ok = script_.press_ok;
  if (script_.user) {
    // The session refers to the local ok, so choose_ok overrides the script's press_ok. It must
    // not be kept after the user function returns.
    DialogSession session(*state_, exchange_, events_, ok);
    script_.user(session);
  }
  if (script_.exec_result != 0) return script_.exec_result;
  pressedOK = ok;
  return 0;
}

void DialogSession::event(const char* name) {
  // Recorded first, so the event is kept even when the dialog has no receiver.
  state_.events.push_back(text_of(name));
  if (events_ != nullptr) events_->uiEvent(&exchange_, name);
}

void DialogSession::timer(int count) {
  // Fires the events back to back with no waiting; timer(3) is three calls into the driver, and a
  // count of 0 or less sends none.
  for (int i = 0; i < count; ++i) event("on_timer");
}

// Creates the control on first use. A misspelled name makes a new control with default values
// instead of failing.
ControlState& FakeExchange::control(const char* name) { return state_->control(text_of(name)); }

void FakeExchange::setText(const char* name, const char* text) { control(name).text = text_of(text); }

void FakeExchange::setEnabled(const char* name, bool enabled) { control(name).enabled = enabled; }

void FakeExchange::comboBoxAppendString(const char* name, const char* text) {
  ControlState& c = control(name);
  c.items.push_back(text_of(text));
  // Later items leave the selection as it is.
  if (c.current_index < 0) c.current_index = 0;
}

// Stored as given, with no range check, and no event is sent to the driver.
void FakeExchange::setCurrentIndex(const char* name, int index) { control(name).current_index = index; }

int FakeExchange::currentIndex(const char* name) { return control(name).current_index; }

void FakeExchange::setChecked(const char* name, bool checked) { control(name).checked = checked; }

bool FakeExchange::isChecked(const char* name) { return control(name).checked; }

void FakeExchange::setPropertyInt(const char* name, const char* property, int value) {
  ControlState& c = control(name);
  const std::string key = text_of(property);
  // The row count is not kept as a property but is the size of rows, so it can't drift from the
  // table when rows are added or removed. A negative count empties the table.
  if (key == "rowCount") {
    c.rows.resize(static_cast<size_t>(std::max(value, 0)));
    return;
  }
  c.properties[key] = value;
}

int FakeExchange::propertyInt(const char* name, const char* property, int& out) {
  ControlState& c = control(name);
  const std::string key = text_of(property);
  if (key == "rowCount") {
    out = static_cast<int>(c.rows.size());
    return 0;
  }
  const auto found = c.properties.find(key);
  // The property was never set, so out is left alone.
  if (found == c.properties.end()) return -1;
  out = found->second;
  return 0;
}

int FakeExchange::tableCurrentRow(const char* name) { return control(name).current_row; }

void FakeExchange::tableRemoveRow(const char* name, int row) {
  ControlState& c = control(name);
  if (row < 0 || row >= static_cast<int>(c.rows.size())) return;
  c.rows.erase(c.rows.begin() + row);
  // Keeps the selection inside the table. With three rows and row 2 selected, a removal moves it
  // to 1; removing a single selected row gives -1, no selection.
  if (c.current_row >= static_cast<int>(c.rows.size())) c.current_row = static_cast<int>(c.rows.size()) - 1;
}

void FakeExchange::tableSetItem(const char* name, int row, int column, const char* text) {
  ControlState& c = control(name);
  if (row < 0 || column < 0) return;
  // The table grows to fit. Setting row 2, column 1 of an empty table makes three rows, the first
  // two without cells and the last with two.
  if (row >= static_cast<int>(c.rows.size())) c.rows.resize(static_cast<size_t>(row) + 1);
  auto& cells = c.rows[static_cast<size_t>(row)];
  if (column >= static_cast<int>(cells.size())) cells.resize(static_cast<size_t>(column) + 1);
  cells[static_cast<size_t>(column)] = text_of(text);
}

int FakeString::assign(const char* value) {
  text = text_of(value);
  // Counts calls even when result reports a failure, so a test can tell a string that was left
  // alone from one set to the same text.
  ++assignments;
  return result;
}

// which is a mask, so kAllServices & ~kLoggerService gives a set with a null logger. A set that is
// not handed to a driver has to be deleted by its caller.
FakeServices make_fake_services(HostProbe& probe, unsigned which) {
  FakeServices s;
  if (which & kSerXService) s.serx = new FakeSerX(probe);
  if (which & kFacadeService) s.facade = new FakeFacade(probe);
  if (which & kSleeperService) s.sleeper = new FakeSleeper(probe);
  if (which & kIniService) s.ini = new FakeIniUtil(probe);
  if (which & kLoggerService) s.logger = new FakeLogger(probe);
  if (which & kMutexService) s.mutex = new FakeMutex(probe);
  if (which & kTickCountService) s.tick_count = new FakeTickCount(probe);
  return s;
}

}  // namespace zv::test
