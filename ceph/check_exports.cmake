# cmake -DNM=... -DPLUGIN=... -P check_exports.cmake: the plugin exports the
# two entry points Ceph's loader calls and nothing else (for either
# architecture: NM is the build's own nm).
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "__erasure_code_init;__erasure_code_version")
  message(FATAL_ERROR "the plugin exports: ${names}")
endif()
