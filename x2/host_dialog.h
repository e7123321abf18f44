// A dialog borrowed from the host for one modal run: obtained from the facade (asked twice at
// most), its layout loaded, and given back on every way out.
#pragma once

#include "platform/x2/gui.h"
#include "platform/x2/host_services.h"

namespace zv::x2 {

class HostDialog {
 public:
  HostDialog(TheSkyXFacadeForDriversInterface* facade, X2GUIEventInterface* events)
      : facade_(facade), events_(events) {}
  ~HostDialog();
  HostDialog(const HostDialog&) = delete;
  HostDialog& operator=(const HostDialog&) = delete;

  // 0 when the dialog is there with its layout and exchange; 211 when the host made none or gave
  // no exchange; the host's own result when the layout did not load.
  int open(const char* layout, int device_kind, int instance_index);
  X2GUIExchangeInterface& exchange() { return *exchange_; }
  // The host's result of the modal run.
  int exec(bool& pressed_ok) { return dialog_->exec(pressed_ok); }

 private:
  TheSkyXFacadeForDriversInterface* facade_;
  X2GUIEventInterface* events_;
  X2ModalDialogInterface* dialog_ = nullptr;
  X2GUIExchangeInterface* exchange_ = nullptr;
};

}  // namespace zv::x2
