# Runs an example host on sample.txt and compares what it saved with expected_output.txt.
#   cmake -DHOST=<executable> -DSOURCE_DIR=<examples> [-DEMULATOR=<runner>] -P run-example.cmake
get_filename_component(dir "${HOST}" DIRECTORY)
get_filename_component(name "${HOST}" NAME_WE)
# The host runs in its own folder with relative file names, which wine resolves as well as Linux.
configure_file("${SOURCE_DIR}/sample.txt" "${dir}/${name}-input.txt" COPYONLY)
file(REMOVE "${dir}/${name}-output.txt")
execute_process(COMMAND ${EMULATOR} "${HOST}" "${name}-input.txt" "${name}-output.txt"
  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} ended with status ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
  "${dir}/${name}-output.txt" "${SOURCE_DIR}/expected_output.txt" RESULT_VARIABLE differs)
if(differs)
  file(READ "${dir}/${name}-output.txt" saved)
  message(FATAL_ERROR "${name} saved other text than expected_output.txt:\n${saved}")
endif()
