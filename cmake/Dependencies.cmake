# Debian packages only; scripts/install-deps.sh installs them.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Debian's split OpenCV -dev packages ship no CMake config, so find the modules by hand.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(zorvex_opencv INTERFACE)
target_include_directories(zorvex_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(zorvex_opencv INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()
# The image codecs are loaded when a picture is first decoded (image/picture_decode.cpp), from the
# file the development link names.
find_library(OPENCV_imgcodecs_LIBRARY opencv_imgcodecs REQUIRED)
file(REAL_PATH ${OPENCV_imgcodecs_LIBRARY} ZORVEX_IMGCODECS_MODULE)
target_compile_definitions(zorvex_opencv INTERFACE ZORVEX_IMGCODECS_MODULE="${ZORVEX_IMGCODECS_MODULE}")
target_link_libraries(zorvex_opencv INTERFACE ${CMAKE_DL_LIBS})

find_path(CJSON_INCLUDE_DIR cjson/cJSON.h REQUIRED)
find_library(CJSON_LIBRARY cjson REQUIRED)
add_library(zorvex_cjson INTERFACE)
target_include_directories(zorvex_cjson SYSTEM INTERFACE ${CJSON_INCLUDE_DIR})
target_link_libraries(zorvex_cjson INTERFACE ${CJSON_LIBRARY})

find_package(GTest REQUIRED)
if(ZORVEX_BENCH)
  find_package(benchmark REQUIRED)
endif()
