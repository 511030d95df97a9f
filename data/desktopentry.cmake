# Writes a desktop entry from its template, with the MIME types the program
# opens as the readers list them.
#   cmake -DTOOL=... [-DTOOL_ARGS=...] -DIN=template -DOUT=entry -P desktopentry.cmake
# In a sanitizer build the tool's one-time allocations at exit are no leak
# worth failing the build for.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND ${TOOL} ${TOOL_ARGS}
  OUTPUT_VARIABLE MIME_TYPES OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR MIME_TYPES STREQUAL "")
  message(FATAL_ERROR "${TOOL} gave no MIME types (${result})")
endif()
configure_file(${IN} ${OUT} @ONLY)
