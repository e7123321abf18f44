// The shared library as shipped, loaded by the host with no camera attached.
#include <gtest/gtest.h>

#include "plugin_host.h"

namespace zv::test {
namespace {

TEST(ProductionLibrary, WithNoCameraTheDialogSaysSoAndTheLinkIsRefused) {
  PluginHost host(load_plugin(ZORVEX_SHARED_LIBRARY));
  EXPECT_EQ(host.plugin_name(), "ZORVEXX2Plugin");
  HostDriver& driver = host.create(0);
  // Stops here on a null driver, because the lines below call through its pointers.
  ASSERT_NE(driver.camera, nullptr);

  DialogScript script;
  script.user = [](DialogSession& session) { session.timer(); };
  // The script is queued first, as the call that opens the dialog has no parameter to take it.
  driver.probe->queue_dialog(std::move(script));
  EXPECT_EQ(driver.settings->execModalSettingsDialog(), 0);
  ASSERT_EQ(driver.probe->dialogs().size(), 1u);
  EXPECT_EQ(driver.probe->dialogs()[0]->control("comboBoxCamera").items,
            std::vector<std::string>{"No ZOR Devices Detected!"});

  int found_camera = -1, found_wheel = -1;
  EXPECT_EQ(driver.camera->CCEstablishLink(0, 0, 0, found_camera, 0, found_wheel), 225);
  EXPECT_FALSE(driver.camera->isLinked());

  // The host keeps the record after the delete, so the probe can still be read below; the
  // library's threads stop when `host` leaves scope.
  host.destroy(driver);
  expect_services_deleted_once(*driver.probe);
}

}  // namespace
}  // namespace zv::test
