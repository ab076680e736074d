cmake_minimum_required(VERSION 3.20)
# The kernels of each target are compiled with that target's instructions.
# A function the linker may merge across objects (a weak definition: inline
# functions and templates) outside the target's own namespace could be
# replaced by another target's copy, and a processor without that target's
# instructions would then run it. Fails unless every weak function OBJECTS
# define lies in zorv::TARGET:: (data is shared on purpose and allowed).
separate_arguments(objects UNIX_COMMAND "${OBJECTS}")
set(count 0)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ W (.+)$")
      set(name "${CMAKE_MATCH_1}")
      math(EXPR count "${count} + 1")
      # The namespace may appear after a return type: "int zorv::avx2::...".
      if(NOT name MATCHES "(^|[ *&(<,])zorv::${TARGET}::")
        message(FATAL_ERROR "${object} defines a weak function outside zorv::${TARGET}: ${name}")
      endif()
    endif()
  endforeach()
endforeach()
message(STATUS "${count} weak functions, all in zorv::${TARGET}")
