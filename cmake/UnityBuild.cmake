# Unity builds (CMAKE_UNITY_BUILD, which the Makefile turns on) compile a target's files in batches.
# A file that shares a name in its anonymous namespace with another file of its target, or whose
# classes derive from types of its anonymous namespace, is compiled on its own.
set(ZORVEX_UNITY_ALONE
  camera/ccd_filter_wheel.cpp
  camera/filter_wheel.cpp
  cameras/lowlevel/lowlevel_models.cpp
  cameras/usb3/kitecatalpacoolbase.cpp
  cameras/usb3/kiteddrcoolbase_sensors.cpp
  cameras/usb3/kiteguavac.cpp
  cameras/usb3/kiteyarrowbase.cpp
  cameras/usb3/kiteyarrowbase_models.cpp
  cameras/usb3/stream_sensor_base_kauri.cpp
  cameras/usb3/stream_sensor_models.cpp
  image/debayer.cpp
  platform/usb/winusb.cpp
  sim/sequenced_camera.cpp
  sim/series_framing.cpp
  sim/sim_device.cpp
  sim/usb2_identities.cpp
  sim/yarrow_model.cpp
  tests/e2e/api_refusal_test.cpp
  tests/e2e/hotplug_exports_test.cpp
  tests/e2e/hotplug_test.cpp
  tests/e2e/stream_reader_e2e_test.cpp
  tests/e2e/yarrow_rig.cpp
  tests/support/library_run.cpp
  tests/support/test_discovery.cpp
  tests/unit/ccd_filter_wheel_test.cpp
  tests/unit/ddr_cool_timing_test.cpp
  tests/unit/frame_pipeline_test.cpp
  tests/unit/image_debayer_test.cpp
  tests/unit/kitebase_test.cpp
  tests/unit/lowlevel_ddr_profiles_test.cpp
  tests/unit/series_match_test.cpp
  tests/unit/sim_ccd_layout_test.cpp
  tests/unit/sim_ddr_cool_test.cpp
  tests/unit/sim_sensor_stream_test.cpp
  tests/unit/sim_sensor_yarrow_test.cpp
  tests/unit/sim_sequenced_test.cpp
  tests/unit/sim_usb2_camera_test.cpp
  tests/unit/stream_framing_test.cpp
  tests/unit/zorbase_ops_test.cpp
  tests/unit/zorbase_virtuals_test.cpp
  tests/x2/link_test.cpp
)
list(TRANSFORM ZORVEX_UNITY_ALONE PREPEND ${CMAKE_SOURCE_DIR}/)
set(ZORVEX_UNITY_DIRECTORIES ${CMAKE_SOURCE_DIR})
if(ZORVEX_TESTS)
  list(APPEND ZORVEX_UNITY_DIRECTORIES ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/x2 ${CMAKE_SOURCE_DIR}/tests/x2_host)
endif()
set_source_files_properties(${ZORVEX_UNITY_ALONE} DIRECTORY ${ZORVEX_UNITY_DIRECTORIES}
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
