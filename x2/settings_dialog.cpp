// The settings dialog: choosing the camera and its gain, offset, read mode and rotation.
#include <cstdio>
#include <cstring>
#include <string>

#include "x2/camera_list.h"
#include "x2/host_dialog.h"
#include "x2/status.h"
#include "x2/x2_log.h"
#include "x2/x2camera.h"

using namespace zv::x2;

namespace {

// These names have to match the controls in ZORVEX.ui, as the exchange finds a control by its
// name.
constexpr char kCombo[] = "comboBoxCamera";
constexpr char kGain[] = "spinBoxGain";
constexpr char kOffset[] = "spinBoxOffset";
constexpr char kReadMode[] = "spinBoxReadMode";
constexpr char kRotate[] = "checkBoxRotate";
constexpr char kTable[] = "tableWidget";
constexpr size_t kEventBytes = 1000;  // longer names are no event of ours

// The comparison includes the terminator, so "on_timer2" does not count as "on_timer".
bool is_event(const char* event, const char* name) { return std::strncmp(event, name, kEventBytes) == 0; }

// The library's range of a control for a camera type, before it is opened.
bool before_open_range(const std::string& id, CONTROL_ID control, int& min, int& max) {
  if (id.empty()) return false;
  // The library's struct wants a writable pointer, so it gets a local copy instead of the caller's
  // const id.
  std::string camid = id;
  ParamRange range{.camid = camid.data(), .min = 0, .max = 0, .step = 0};
  if (GetZORVEXBeforeOpenParam(&range, control) != 0) return false;
  // The spin boxes take whole numbers; a fraction is cut toward zero.
  min = static_cast<int>(range.min);
  max = static_cast<int>(range.max);
  return true;
}

bool before_open_read_modes(const std::string& id, ReadModeList& list) {
  if (id.empty()) return false;
  std::string camid = id;
  // Cleared first, so that a failed query leaves no modes from an earlier call.
  list = ReadModeList{};
  list.camid = camid.data();
  // The answer is kept until camid is reset, because that pointer refers to the local string,
  // which dies on return.
  const bool known = GetZORVEXBeforeOpenReadMode(&list) == 0;
  list.camid = nullptr;  // the names stay: they are the library's constants
  return known;
}

void set_limits(X2GUIExchangeInterface* exchange, const char* control, int min, int max) {
  exchange->setPropertyInt(control, "maximum", max);
  exchange->setPropertyInt(control, "minimum", min);
}

// The list index of an id, -1 when it is not listed.
int list_index_of(const std::string& id) {
  // Should an id be listed twice, the first position wins.
  for (int i = 0; i < camera_count(); ++i)
    if (camera_id(i) == id) return i;
  return -1;
}

}  // namespace

int X2Camera::initModalSettingsDialog() { return kOk; }

// Fills the dialog, runs it and, on OK, takes over its values. Errors from opening or running it
// go back to the host unchanged. Cancel just skips take_dialog_choices; options loaded while the
// dialog was being filled stay loaded.
int X2Camera::execModalSettingsDialog() {
  HostDialog dialog(facade_, this);
  if (const int opened = dialog.open("ZORVEX.ui", kDeviceKindCamera, dialog_instance_index_)) return opened;
  X2GUIExchangeInterface* exchange = &dialog.exchange();

  // The library has to be started before the scan, and the scan has to precede the combo, whose
  // positions are used as indexes into the camera list.
  ensure_library_started();
  rescan();
  const int count = camera_count();
  if (count > 0)
    for (int i = 0; i < count; ++i) exchange->comboBoxAppendString(kCombo, camera_id(i).c_str());
  else
    exchange->comboBoxAppendString(kCombo, "No ZOR Devices Detected!");
  std::string selected = options().selected;
  // A selection that is not listed leaves the combo on the entry the host shows.
  if (const int index = list_index_of(selected); index >= 0) exchange->setCurrentIndex(kCombo, index);
  // Both start out equal, so the first timer tick does not mistake the initial entry for a change
  // of camera.
  last_seen_choice_ = current_choice_ = exchange->currentIndex(kCombo);
  FillSettingsDialog(exchange);

  bool pressed_ok = false;
  if (const int ran = dialog.exec(pressed_ok)) return ran;
  // count is the number of cameras put into the combo, against which the chosen index is checked.
  if (pressed_ok) selected = take_dialog_choices(exchange, count);
  X2_LOG("ZORVEX|X2CAMERA|execModalSettingsDialog|%s: X2Camera::execModalSettingsDialog() selected camera: %s "
         "end... ",
         GetTimeStamp(), selected.c_str());
  return kOk;
}

// OK: the dialog's values become the options of the chosen camera, saved in its section.
std::string X2Camera::take_dialog_choices(X2GUIExchangeInterface* exchange, int count) {
  int gain = 0, offset = 0;
  // A value the host cannot supply leaves the option as it was, hence the flags.
  const bool has_gain = exchange->propertyInt(kGain, "value", gain) == 0;
  const bool has_offset = exchange->propertyInt(kOffset, "value", offset) == 0;
  const bool rotate = exchange->isChecked(kRotate);
  const int index = exchange->currentIndex(kCombo);
  // With no camera the empty entry is chosen (and saved under an empty section); an index
  // outside the list keeps the selection.
  const bool choose = count < 1 || (index >= 0 && index < count);
  const std::string id = camera_id(index);
  std::string chosen;
  {
    // One lock covers the whole change, so options() never returns half of it.
    std::lock_guard lock(options_mutex_);
    if (has_gain) options_.gain = gain;
    if (has_offset) options_.offset = offset;
    // Taken from the value on_timer copies out of the spin box, not from the control itself.
    options_.read_mode = options_.read_mode_edited;
    options_.rotate = rotate ? 1 : 0;
    if (choose) copy_id(options_.selected, id);
    // Read back from the buffer, which may have cut the id; the section name then equals the
    // stored selection.
    chosen.assign(options_.selected, strnlen(options_.selected, kIdBytes));
  }
  apply_rotation_rule(chosen.c_str(), rotate ? 1 : 0, true);
  // Runs after the block above has released options_mutex_, because SaveAllOptions locks it again
  // through options().
  SaveAllOptions(chosen.c_str());
  return chosen;
}

// Shows the settings of the camera chosen in the combo. Its section is loaded into options_ on the
// way, which also replaces the current selection with the id stored there.
void X2Camera::FillSettingsDialog(X2GUIExchangeInterface* exchange) {
  // Makes on_timer write the saved read mode into its box on two ticks, at counts 0 and 1; from
  // count 2 on it reads the box instead.
  refresh_counter_ = 0;
  const int count = camera_count();
  if (count < 1) {
    // With no camera there is no section to load, so the controls are zeroed and disabled.
    exchange->setPropertyInt(kGain, "value", 0);
    exchange->setPropertyInt(kOffset, "value", 0);
    exchange->setEnabled(kGain, false);
    exchange->setEnabled(kOffset, false);
    exchange->setChecked(kRotate, false);
    exchange->setEnabled(kRotate, false);
    return;
  }
  const int index = exchange->currentIndex(kCombo);
  if (index < 0 || index >= count) return;  // the host's index names no camera: keep what is shown
  const std::string id = camera_id(index);
  LoadAllOptions(id.c_str());
  const Options options = this->options();
  int min = 0, max = 0;
  if (before_open_range(id, CONTROL_GAIN, min, max)) set_limits(exchange, kGain, min, max);
  if (before_open_range(id, CONTROL_OFFSET, min, max)) set_limits(exchange, kOffset, min, max);
  ReadModeList modes{};
  // Modes are numbered from zero: three modes allow 0 to 2.
  if (before_open_read_modes(id, modes)) set_limits(exchange, kReadMode, 0, modes.count - 1);
  const bool may = may_rotate(id.c_str());
  exchange->setEnabled(kRotate, may);
  // A stored rotation shows as checked only for a camera that may rotate.
  exchange->setChecked(kRotate, may && options.rotate == 1);
  // The values follow the limits, so that the previous camera's range does not cut them.
  exchange->setPropertyInt(kGain, "value", options.gain);
  exchange->setPropertyInt(kOffset, "value", options.offset);
  exchange->setPropertyInt(kReadMode, "value", options.read_mode);
  exchange->setEnabled(kGain, true);
  exchange->setEnabled(kOffset, true);
}

void X2Camera::uiEvent(X2GUIExchangeInterface* exchange, const char* event) {
  if (exchange == nullptr || event == nullptr) return;
  if (is_event(event, "on_timer"))
    on_timer(exchange);
  else if (is_event(event, "on_pushButton_3_clicked"))
    on_add_pixel(exchange);
  else if (is_event(event, "on_pushButton_4_clicked"))
    on_remove_pixel(exchange);
}

// Keeps the open dialog current on each timer event: labels, limits, the read mode being edited
// and, last, a change of camera in the combo.
void X2Camera::on_timer(X2GUIExchangeInterface* exchange) {
  const int index = exchange->currentIndex(kCombo);
  char text[300];
  std::snprintf(text, sizeof text, "Setting - %s", device_type_);
  exchange->setText("label_3", text);

  const int count = camera_count();
  const std::string id = camera_id(index);  // "" when the index names no camera
  std::string selected = options().selected;
  ReadModeList modes{};
  if (count > 0 && before_open_read_modes(id, modes)) {
    const bool linked = linked_;
    if (!linked && id != selected) exchange->setEnabled(kReadMode, true);
    int edited = 0;
    // Before this point the box may not show the saved mode yet, and reading it would store a
    // value the user did not enter.
    if (refresh_counter_ > 1) {
      int value = 0;
      if (exchange->propertyInt(kReadMode, "value", value) == 0) {
        std::lock_guard lock(options_mutex_);
        options_.read_mode_edited = value;
      }
      // The read mode is applied while linking, so its box is disabled when the linked camera is
      // the one shown.
      if (linked && id == selected) exchange->setEnabled(kReadMode, false);
    } else {
      exchange->setPropertyInt(kReadMode, "value", options().read_mode);
      ++refresh_counter_;
    }
    edited = options().read_mode_edited;
    // A saved mode the camera type does not have is shown without a name.
    const int named = std::min(modes.count, 8);
    // The cap of 8 bounds the index into the name list even if the library reports more modes.
    const char* name = edited >= 0 && edited < named && modes.names[edited] != nullptr ? modes.names[edited] : "";
    // Counted from one for the user: edited mode 1 of three gives "2/3:" followed by its name.
    std::snprintf(text, sizeof text, "%d/%d:%s", edited + 1, modes.count, name);
    exchange->setText("label_4", text);
    set_limits(exchange, kReadMode, 0, modes.count - 1);
  }
  int min = 0, max = 0;
  if (before_open_range(id, CONTROL_GAIN, min, max)) {
    std::snprintf(text, sizeof text, "  %d  - %d", min, max);
    exchange->setText("label_2", text);
    set_limits(exchange, kGain, min, max);
  }
  if (before_open_range(id, CONTROL_OFFSET, min, max)) {
    std::snprintf(text, sizeof text, "  %d  - %d", min, max);
    exchange->setText("label", text);
    set_limits(exchange, kOffset, min, max);
  }

  // With several cameras the combo's choice becomes the selection at once.
  if (count >= 2) {
    current_choice_ = index;
    if (current_choice_ != last_seen_choice_) {
      // The order matters: filling loads the new camera's section and with it the stored
      // selection, and select_camera_index then sets the id chosen in the combo.
      FillSettingsDialog(exchange);
      last_seen_choice_ = current_choice_;
      select_camera_index(exchange, id.c_str());
    }
  }
}

// Changes the selection in memory only; the ini is written when the dialog is confirmed.
void X2Camera::select_camera_index(X2GUIExchangeInterface* exchange, const char* id) {
  if (id[0] == '\0') return;  // an index outside the list keeps the selection
  {
    std::lock_guard lock(options_mutex_);
    copy_id(options_.selected, id);
  }
  if (const int index = list_index_of(id); index >= 0) exchange->setCurrentIndex(kCombo, index);
}

void X2Camera::on_add_pixel(X2GUIExchangeInterface* exchange) {
  int x = 10, y = 20;
  bool pressed_ok = false;
  // The result can be ignored, as pressed_ok stays false when the dialog does not open.
  doAddPixelDialogExample(x, y, pressed_ok);
  if (!pressed_ok) return;
  int rows = 0;
  exchange->propertyInt(kTable, "rowCount", rows);
  // The old count is also the index of the new row: with 3 rows the count becomes 4 and the cells
  // go into row 3.
  exchange->setPropertyInt(kTable, "rowCount", rows + 1);
  char cell[16];
  std::snprintf(cell, sizeof cell, "%d", x);
  exchange->tableSetItem(kTable, rows, 0, cell);
  std::snprintf(cell, sizeof cell, "%d", y);
  exchange->tableSetItem(kTable, rows, 1, cell);
}

void X2Camera::on_remove_pixel(X2GUIExchangeInterface* exchange) {
  const int row = exchange->tableCurrentRow(kTable);
  // -1 means that no row is current, so there is nothing to remove.
  if (row != -1) exchange->tableRemoveRow(kTable, row);
}

// x and y supply the starting values and are overwritten from the boxes after the run, even on
// Cancel; callers must look at pressedOK before using them.
int X2Camera::doAddPixelDialogExample(int& x, int& y, bool& pressedOK) {
  pressedOK = false;
  HostDialog dialog(facade_, this);
  if (const int opened = dialog.open("x2addpixel.ui", kDeviceKindCamera, dialog_instance_index_)) return opened;
  X2GUIExchangeInterface& exchange = dialog.exchange();
  exchange.setPropertyInt("spinBox", "value", x);
  exchange.setPropertyInt("spinBox_2", "value", y);
  // If the run fails, x and y keep the caller's values.
  if (const int ran = dialog.exec(pressedOK)) return ran;
  exchange.propertyInt("spinBox", "value", x);
  exchange.propertyInt("spinBox_2", "value", y);
  return kOk;
}
