# Runs an example and compares what it writes to stdout with a file, byte for byte.
#   cmake -DHOST=<executable> -DEXPECTED=<file> [-DEMULATOR=<runner>] [-DTEXT_MODE=ON] -P run-with-output.cmake
# TEXT_MODE: stdout is a Windows text stream, which writes every LF as CR LF; that is undone first.
execute_process(COMMAND ${EMULATOR} "${HOST}" RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(TEXT_MODE)
  string(REPLACE "\r\n" "\n" output "${output}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} ended with status ${status}")
endif()
file(READ "${EXPECTED}" expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${HOST} wrote:\n${output}\nexpected:\n${expected}")
endif()
