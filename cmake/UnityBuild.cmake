# Unity builds (CMAKE_UNITY_BUILD, which the Makefile turns on) compile a target's files in batches.
# A file that shares a name in its anonymous namespace with another file of its target, or whose
# classes derive from types of its anonymous namespace, is compiled on its own.
set(ZORVEX_UNITY_ALONE
  camera/ccd_filter_wheel.cpp
  camera/filter_wheel.cpp
  cameras/ccd/readout_conversion_table.cpp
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

# The batches' members follow from the files' own names, not from their places in a list: past its
# first ZORVEX_UNITY_FEWEST files, a batch ends before a file whose path hashes to 0 modulo
# ZORVEX_UNITY_SPACING, and it is named after its first file. A file added or removed then changes
# its own batch and at most the next, where CMake's numbered batches of eight moved every later
# file into another batch and ccache missed on all of them. A batch ends at ZORVEX_UNITY_MOST files
# all the same. About eight files a batch. Targets of CMake's one batch stay as they are.
set(ZORVEX_UNITY_FEWEST 3)
set(ZORVEX_UNITY_SPACING 6)
set(ZORVEX_UNITY_MOST 16)
function(zorvex_unity_groups target)
  get_target_property(directory ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(batched "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(c|cpp|cxx)$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${directory})
    get_source_file_property(alone ${path} DIRECTORY ${directory} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT alone)
      list(APPEND batched ${path})
    endif()
  endforeach()
  # A target of one batch keeps CMake's: no later batch to move, and a file its targets share (the
  # fuzz targets' replay_main.cpp) holds one group name for all of them.
  list(LENGTH batched count)
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  if(count LESS_EQUAL batch_size)
    return()
  endif()
  list(SORT batched)
  set(group "")
  set(members 0)
  foreach(path IN LISTS batched)
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${path})
    string(MD5 hash ${name})
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR boundary "0x${hash} % ${ZORVEX_UNITY_SPACING}")
    if(group STREQUAL "" OR (boundary EQUAL 0 AND members GREATER_EQUAL ZORVEX_UNITY_FEWEST)
       OR members EQUAL ZORVEX_UNITY_MOST)
      string(REGEX REPLACE "\\.[^.]*$" "" group ${name})
      string(MAKE_C_IDENTIFIER ${group} group)
      set(members 0)
    endif()
    set_source_files_properties(${path} DIRECTORY ${directory} PROPERTIES UNITY_GROUP ${group})
    math(EXPR members "${members} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# Every target of the tree that is built in batches.
function(zorvex_unity_groups_under directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(unity ${target} UNITY_BUILD)
    get_target_property(type ${target} TYPE)
    if(unity AND NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      zorvex_unity_groups(${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    zorvex_unity_groups_under(${subdirectory})
  endforeach()
endfunction()
if(CMAKE_UNITY_BUILD)
  zorvex_unity_groups_under(${CMAKE_SOURCE_DIR})
endif()
