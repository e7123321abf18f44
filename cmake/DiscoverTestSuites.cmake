# Run after a test program is linked: writes the CTest file that registers its tests. Each test
# suite runs in a process of its own (a sanitizer build pays a second or so of start-up a
# process); the suites named in FRESH run each case in its own process, as they change what the
# library keeps for the whole process (cameras plugged and pulled, callbacks, the library's end).
#
# The suites named in FRAMES carry the label `frames` besides LABELS.
#
#   cmake -D EXE=<program> -D OUT=<file> -D NAME=<program name> -D FRESH=<suite;...>
#         -D FRAMES=<suite;...> -D LABELS=<label> -D SUITE_TIMEOUT=<s> -D CASE_TIMEOUT=<s>
#         -P DiscoverTestSuites.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${EXE}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed: ${result}")
endif()

# The listing's own semicolons and brackets stay out of CMake's list and argument syntax.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(suite "")
# The properties of a suite's tests: its labels, with `frames` where FRAMES names it.
function(suite_properties suite out)
  set(labels ${LABELS})
  if(suite IN_LIST FRAMES)
    list(APPEND labels frames)
  endif()
  if(labels)
    set(${out} "LABELS [==[${labels}]==]" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")  # a parameter's or type's description
  if(line MATCHES "^  ([^ ]+)$")
    if(suite IN_LIST FRESH)
      set(name "${suite}.${CMAKE_MATCH_1}")
      suite_properties("${suite}" properties)
      string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties} TIMEOUT ${CASE_TIMEOUT}\n"
        "  SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST FRESH)
      set(name "${NAME}/${suite}")
      suite_properties("${suite}" properties)
      string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties} TIMEOUT ${SUITE_TIMEOUT})\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
