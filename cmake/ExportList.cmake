# Builds the linker version script from the names include/zorvex.h exports,
# so the shared library exports those and nothing else of ours.
set(ZORVEX_HEADER ${CMAKE_SOURCE_DIR}/include/zorvex.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZORVEX_HEADER})
file(READ ${ZORVEX_HEADER} header_text)
string(REGEX REPLACE "#[^\n]*" "" header_text "${header_text}")  # drop preprocessor lines
string(REGEX MATCHALL "ZORVEX_API[^;(]*\\(" declarations "${header_text}")
set(ZORVEX_EXPORTS "")
foreach(declaration ${declarations})
  string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ ]*\\($" "\\1" name "${declaration}")
  list(APPEND ZORVEX_EXPORTS ${name})
endforeach()
list(SORT ZORVEX_EXPORTS)
list(JOIN ZORVEX_EXPORTS ";\n    " export_lines)
set(ZORVEX_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/zorvex.map)
file(WRITE ${ZORVEX_VERSION_SCRIPT}.tmp "{\n  global:\n    ${export_lines};\n  local:\n    *;\n};\n")
configure_file(${ZORVEX_VERSION_SCRIPT}.tmp ${ZORVEX_VERSION_SCRIPT} COPYONLY)
list(JOIN ZORVEX_EXPORTS "\n" export_list_text)
file(WRITE ${CMAKE_BINARY_DIR}/zorvex_exports.txt "${export_list_text}\n")
