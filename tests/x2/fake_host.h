// A fake planetarium host for driving the camera plug-in in tests: the seven services, the
// dialogs with a scripted user, the exchange object modelling the controls, and strings.
//
// The driver deletes the services it is given, so everything the fakes see is recorded into a
// HostProbe that the test owns and that outlives them. The probe may be read and scripted from
// any thread; a dialog's controls belong to the thread that runs the dialog.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x2/basic_string.h"
#include "platform/x2/gui.h"
#include "platform/x2/host_services.h"

namespace zv::test {

// The seven services, as bits for choosing which of them a driver gets.
enum Service : unsigned {
  kSerXService = 1u << 0,
  kFacadeService = 1u << 1,
  kSleeperService = 1u << 2,
  kIniService = 1u << 3,
  kLoggerService = 1u << 4,
  kMutexService = 1u << 5,
  kTickCountService = 1u << 6,
  kAllServices = (1u << 7) - 1,
};
const char* service_name(Service service);  // "serx", "facade", "sleeper", "ini", "logger", "mutex", "tickcount"

// Lock and unlock calls of the fake mutex.
struct LockCounts {
  int locks = 0;
  int unlocks = 0;
  friend bool operator==(const LockCounts&, const LockCounts&) = default;
};

// One control of a dialog. Spin boxes keep "minimum", "maximum" and "value" in properties; a
// table's "rowCount" property is its number of rows.
struct ControlState {
  std::string text;
  bool enabled = true;
  std::vector<std::string> items;  // combo box
  int current_index = -1;          // combo box: becomes 0 with the first item, as a host's does
  bool checked = false;
  std::map<std::string, int> properties;
  std::vector<std::vector<std::string>> rows;  // table cells
  int current_row = -1;                        // table
};

// Everything one dialog object saw; kept by the probe after the dialog is released.
struct DialogState {
  std::string file;  // the layout loaded, "" before
  int device_kind = 0;
  int instance_index = 0;
  bool executed = false;
  bool released = false;
  std::map<std::string, ControlState> controls;
  std::vector<std::string> events;  // uiEvent names sent to the driver, in order
  ControlState& control(const std::string& name) { return controls[name]; }
};

class DialogSession;
class FakeDialog;
using DialogUser = std::function<void(DialogSession&)>;

// How the host answers one dialog: the layout and run results and what the user does while it
// runs. The user may fire events, change controls and choose OK.
struct DialogScript {
  int load_result = 0;
  bool give_exchange = true;
  int exec_result = 0;
  bool press_ok = false;
  DialogUser user = {};
};

// How the facade answers one kCreateDialog request.
struct FacadeAnswer {
  int result = 0;
  bool give_dialog = true;
};

struct IniWrite {
  std::string section;
  std::string key;
  std::string value;
  friend bool operator==(const IniWrite&, const IniWrite&) = default;
};

class HostProbe {
 public:
  HostProbe() = default;
  HostProbe(const HostProbe&) = delete;
  HostProbe& operator=(const HostProbe&) = delete;

  // Record of host-side events in order: "sleep 1000", "ini.write <section>|<key>|<value>",
  // "facade 101", "facade 102", "dialog.load <file> <kind> <index>", "dialog.exec",
  // "delete <service>". Lock and unlock are counted, not logged.
  std::vector<std::string> log() const;
  void clear_log();

  // Deletions of each service (by a driver); the observer runs at each, before it is counted.
  int deletions(Service service) const;
  void set_deletion_observer(std::function<void(Service)> observer);

  // The fake mutex: lock and unlock calls in total and on the calling thread, and the faults it
  // saw (a lock by the thread that holds it, an unlock by a thread that does not).
  LockCounts lock_counts() const;
  LockCounts lock_counts_on_this_thread() const;
  void reset_lock_counts();
  std::vector<std::string> mutex_faults() const;

  // The settings store: section -> key -> value, as text.
  void ini_set(const std::string& section, const std::string& key, const std::string& value);
  bool ini_has(const std::string& section, const std::string& key) const;
  std::string ini_get(const std::string& section, const std::string& key) const;
  std::vector<IniWrite> ini_writes() const;

  std::vector<int> sleeps() const;

  // Facade and dialogs: answers and scripts are taken in order; when none is queued the facade
  // gives a dialog and the dialog loads, runs and is cancelled with no user action.
  void queue_facade_answer(FacadeAnswer answer);
  void queue_dialog(DialogScript script);
  int create_requests() const;     // kCreateDialog commands
  int release_requests() const;    // kReleaseDialog commands
  int dialogs_given() const;       // dialog objects handed out
  int unknown_releases() const;    // kReleaseDialog with something that was not handed out
  std::vector<std::shared_ptr<DialogState>> dialogs() const;  // every dialog handed out, in order

 private:
  friend class FakeMutex;
  friend class FakeIniUtil;
  friend class FakeSleeper;
  friend class FakeFacade;
  friend class FakeDialog;
  friend class FakeSerX;
  friend class FakeLogger;
  friend class FakeTickCount;

  void append_log(std::string line);
  void record_deletion(Service service);
  void record_lock_call(bool lock);
  void record_mutex_fault(std::string fault);

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::map<Service, int> deletions_;
  std::function<void(Service)> deletion_observer_;
  LockCounts total_locks_;
  std::map<std::thread::id, LockCounts> thread_locks_;
  std::vector<std::string> mutex_faults_;
  std::map<std::string, std::map<std::string, std::string>> ini_;
  std::vector<IniWrite> ini_writes_;
  std::vector<int> sleeps_;
  std::deque<FacadeAnswer> facade_answers_;
  std::deque<DialogScript> dialog_scripts_;
  int create_requests_ = 0;
  int release_requests_ = 0;
  int unknown_releases_ = 0;
  std::vector<std::shared_ptr<DialogState>> dialogs_;
};

// A real mutex that asserts the discipline: no re-entry, no unlock by a thread not holding it.
// A re-entry is recorded and does not deadlock.
class FakeMutex : public MutexInterface {
 public:
  explicit FakeMutex(HostProbe& probe) : probe_(probe) {}
  ~FakeMutex() override;
  void lock() override;
  void unlock() override;

 private:
  HostProbe& probe_;
  std::mutex mutex_;        // the lock the driver takes
  std::mutex owner_mutex_;  // guards owner_ and depth_
  std::thread::id owner_;
  int depth_ = 0;
};

// The settings store in memory. An empty section name is accepted like any other.
class FakeIniUtil : public BasicIniUtilInterface {
 public:
  explicit FakeIniUtil(HostProbe& probe) : probe_(probe) {}
  ~FakeIniUtil() override;
  int readString(const char* section, const char* key, const char* def, char* out, int outSize) override;
  int readInt(const char* section, const char* key, int def) override;
  int writeString(const char* section, const char* key, const char* value) override;
  int writeInt(const char* section, const char* key, int value) override;

 private:
  HostProbe& probe_;
};

// Records each sleep and returns at once.
class FakeSleeper : public SleeperInterface {
 public:
  explicit FakeSleeper(HostProbe& probe) : probe_(probe) {}
  ~FakeSleeper() override;
  void sleep(int ms) override;

 private:
  HostProbe& probe_;
};

// Makes and releases dialogs as the probe's scripts say. Dialogs not released when the facade
// is deleted are deleted with it (and stay unreleased in the probe).
class FakeFacade : public TheSkyXFacadeForDriversInterface {
 public:
  explicit FakeFacade(HostProbe& probe);
  ~FakeFacade() override;
  int doCommand(int code, void* in, void** out) override;

 private:
  HostProbe& probe_;
  std::vector<std::unique_ptr<FakeDialog>> live_;  // handed out, not yet released
};

class FakeSerX : public SerXInterface {
 public:
  explicit FakeSerX(HostProbe& probe) : probe_(probe) {}
  ~FakeSerX() override;

 private:
  HostProbe& probe_;
};

class FakeLogger : public LoggerInterface {
 public:
  explicit FakeLogger(HostProbe& probe) : probe_(probe) {}
  ~FakeLogger() override;

 private:
  HostProbe& probe_;
};

class FakeTickCount : public TickCountInterface {
 public:
  explicit FakeTickCount(HostProbe& probe) : probe_(probe) {}
  ~FakeTickCount() override;

 private:
  HostProbe& probe_;
};

// The host's exchange object over a dialog's controls.
class FakeExchange : public X2GUIExchangeInterface {
 public:
  explicit FakeExchange(std::shared_ptr<DialogState> state) : state_(std::move(state)) {}
  void setText(const char* control, const char* text) override;
  void setEnabled(const char* control, bool enabled) override;
  void comboBoxAppendString(const char* control, const char* text) override;
  void setCurrentIndex(const char* control, int index) override;
  int currentIndex(const char* control) override;
  void setChecked(const char* control, bool checked) override;
  bool isChecked(const char* control) override;
  void setPropertyInt(const char* control, const char* property, int value) override;
  int propertyInt(const char* control, const char* property, int& out) override;
  int tableCurrentRow(const char* control) override;
  void tableRemoveRow(const char* control, int row) override;
  void tableSetItem(const char* control, int row, int column, const char* text) override;

 private:
  ControlState& control(const char* name);
  std::shared_ptr<DialogState> state_;
};

// What a scripted user can do while a dialog runs.
class DialogSession {
 public:
  DialogSession(DialogState& state, X2GUIExchangeInterface& exchange, X2GUIEventInterface* events, bool& press_ok)
      : state_(state), exchange_(exchange), events_(events), press_ok_(press_ok) {}
  ControlState& control(const std::string& name) { return state_.control(name); }
  X2GUIExchangeInterface& exchange() { return exchange_; }
  // Sends an event to the driver, as the host does while the dialog runs.
  void event(const char* name);
  void timer(int count = 1);
  void choose_ok(bool ok) { press_ok_ = ok; }

 private:
  DialogState& state_;
  X2GUIExchangeInterface& exchange_;
  X2GUIEventInterface* events_;
  bool& press_ok_;
};

class FakeString : public BasicStringInterface {
 public:
  FakeString() = default;
  explicit FakeString(std::string text) : text(std::move(text)) {}
  int assign(const char* value) override;

  std::string text;
  int assignments = 0;
  int result = 0;  // what assign returns
};

// The services for one driver, allocated with new; the driver owns them once given. A service
// left out of `which` is null.
struct FakeServices {
  FakeSerX* serx = nullptr;
  FakeFacade* facade = nullptr;
  FakeSleeper* sleeper = nullptr;
  FakeIniUtil* ini = nullptr;
  FakeLogger* logger = nullptr;
  FakeMutex* mutex = nullptr;
  FakeTickCount* tick_count = nullptr;
};
FakeServices make_fake_services(HostProbe& probe, unsigned which = kAllServices);

}  // namespace zv::test
