// The host's whole session with the plug-in against two simulated cameras, step by step, as
// the sequence tests run it on one thread or spread over three.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "plugin_host.h"
#include "wire_trace.h"

namespace zv::test {

class HostSequence : public ::testing::Test {
 protected:
  static constexpr const char* kFirst = "0000000000000001";
  static constexpr const char* kSecond = "0000000000000002";
  // The subframe the host exposes, in binned pixels, and its bin.
  static constexpr int kBin = 2, kLeft = 10, kTop = 20, kWidth = 100, kHeight = 60;

  void SetUp() override;
  void TearDown() override;

  std::string id_of(const char* serial) const { return controls_.id_prefix() + std::string(serial); }
  std::vector<WireRequest> trace(const char* serial) const;
  std::string log() const { return read_text(controls_.captured_log); }

  // Runs the driver's settings dialog: one timer event, then the user picks the camera at
  // `index` with `gain` and presses OK (or cancels with index -1). The dialog's state.
  std::shared_ptr<DialogState> settings_dialog(HostDriver& driver, int index, int gain);
  // Links and checks the bins [1, 2, 4]; the chip size chosen is that of kBin.
  void link(HostDriver& driver, const char* serial);
  // Exposes the subframe (kWidth x kHeight unless given) for `seconds`, polled on the library clock
  // until the plug-in calls it complete (no sooner than the exposure after the start), and reads it
  // into a buffer with longer rows and guard bands; checks every pixel and every guard byte, and
  // that the frame is one the camera began after the start.
  void expose_and_read(HostDriver& driver, const char* serial, int width = kWidth, int height = kHeight,
                       double seconds = 5.0);
  // Regulates to -10 and reads -15.5 degrees at a power byte of 80.
  void regulate_and_query(HostDriver& driver, const char* serial);
  void query_temperature(HostDriver& driver);
  void pulse_relays(HostDriver& driver, const char* serial);
  void move_wheel(HostDriver& driver, const char* serial);
  void disconnect(HostDriver& driver, const char* serial);
  // Deletes both drivers: each service of each is deleted once, after the driver closed its camera.
  void delete_drivers(HostDriver& linked_imager, HostDriver& linked_guider);

  ZvTestControls controls_{};
  std::unique_ptr<PluginHost> host_;
};

}  // namespace zv::test
