// The host's dialogs as a driver sees them: a modal dialog loaded from a layout file, its
// exchange object (controls addressed by name) and the event interface the driver implements.
#pragma once

class X2GUIExchangeInterface {
 public:
  virtual ~X2GUIExchangeInterface() = default;
  virtual void setText(const char* control, const char* text) = 0;
  virtual void setEnabled(const char* control, bool enabled) = 0;
  virtual void comboBoxAppendString(const char* control, const char* text) = 0;
  virtual void setCurrentIndex(const char* control, int index) = 0;
  virtual int currentIndex(const char* control) = 0;
  virtual void setChecked(const char* control, bool checked) = 0;
  virtual bool isChecked(const char* control) = 0;
  virtual void setPropertyInt(const char* control, const char* property, int value) = 0;
  // 0 when the control has the property; out receives its value.
  virtual int propertyInt(const char* control, const char* property, int& out) = 0;
  // -1 when no row is current.
  virtual int tableCurrentRow(const char* control) = 0;
  virtual void tableRemoveRow(const char* control, int row) = 0;
  virtual void tableSetItem(const char* control, int row, int column, const char* text) = 0;
};

// Events of a running dialog ("on_timer" periodically, "on_<control>_clicked" on a press).
class X2GUIEventInterface {
 public:
  virtual void uiEvent(X2GUIExchangeInterface* exchange, const char* event) = 0;

 protected:
  ~X2GUIEventInterface() = default;  // nothing deletes a driver through its event interface
};

// A dialog object made by the facade (kCreateDialog) and given back to it (kReleaseDialog).
class X2ModalDialogInterface {
 public:
  virtual ~X2ModalDialogInterface() = default;
  // 0 on success, else the host's error.
  virtual int loadUserInterface(const char* file, int deviceKind, int instanceIndex) = 0;
  // Null when the layout is not loaded.
  virtual X2GUIExchangeInterface* exchange() = 0;
  // Runs the dialog modally; the host sends events to the event interface meanwhile.
  virtual int exec(bool& pressedOK) = 0;
};

namespace zv::x2 {
inline constexpr char kX2GUIEventInterfaceName[] = "X2.X2GUIEventInterface/1.0";
}  // namespace zv::x2
