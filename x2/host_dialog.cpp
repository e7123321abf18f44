/*
 * Borrows a modal dialog from the host through the facade's commands, loads a layout into it and
 * fetches its exchange; the destructor gives back whatever dialog was obtained, so a caller has
 * nothing to undo when opening fails.
 */
#include "x2/host_dialog.h"

#include "x2/status.h"

namespace zv::x2 {
namespace {

X2ModalDialogInterface* ask(TheSkyXFacadeForDriversInterface* facade, X2GUIEventInterface* events, int& result) {
  void* made = nullptr;
  result = facade->doCommand(kCreateDialog, events, &made);
  return static_cast<X2ModalDialogInterface*>(made);
}

}  // namespace

HostDialog::~HostDialog() {
  if (dialog_ != nullptr) facade_->doCommand(kReleaseDialog, dialog_, nullptr);
}

int HostDialog::open(const char* layout, int device_kind, int instance_index) {
  if (facade_ == nullptr) return kNoDialog;
  int result = 0;
  dialog_ = ask(facade_, events_, result);
  if (dialog_ == nullptr) {
    dialog_ = ask(facade_, events_, result);
    if (dialog_ == nullptr || result != 0) return kNoDialog;  // one made with a failure is still given back
  }
  // The caller gets the host's own code here, with dialog_ still set for the destructor to
  // release.
  if (const int loaded = dialog_->loadUserInterface(layout, device_kind, instance_index)) return loaded;
  exchange_ = dialog_->exchange();
  return exchange_ != nullptr ? kOk : kNoDialog;
}

}  // namespace zv::x2
