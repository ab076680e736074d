cmake_minimum_required(VERSION 3.20)
# Runs PROGRAM (under EMULATOR when cross-compiling), which loads LIBRARY with
# the zero-area allocation refused, and checks the exact message and status.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "The software is running into an error, please check memory.\n")
if(NOT rc EQUAL 255)
  message(FATAL_ERROR "exit status ${rc}, expected 255 (stderr: ${err})")
endif()
if(NOT err STREQUAL expected)
  message(FATAL_ERROR "stderr was [${err}], expected [${expected}]")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected stdout: [${out}]")
endif()
