cmake_minimum_required(VERSION 3.20)
# Fails if LIBRARY's memcpy could call memcpy: a call instruction to it or a
# PLT/GOT relocation for it (a compiler-made call would take either form).
# memcpy is the copy itself or, where it is an indirect function, the copies
# its resolver chooses from (copyForward of each target).
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT code MATCHES "(<memcpy>|copyForward[A-Za-z0-9_]*>):")
  message(FATAL_ERROR "cannot disassemble memcpy in ${LIBRARY}")
endif()
string(REGEX MATCH "[ \t](bl|blr|call|callq|jmp|b)[ \t]+[0-9a-f]+ <memcpy(@plt)?>" self "${code}")
if(self)
  message(FATAL_ERROR "memcpy calls itself: ${self}")
endif()
if(code MATCHES "<memcpy@plt>")
  message(FATAL_ERROR "memcpy has a PLT entry in ${LIBRARY}")
endif()
execute_process(COMMAND ${READELF} -rW ${LIBRARY} OUTPUT_VARIABLE relocs)
if(relocs MATCHES "[ \t]memcpy")
  message(FATAL_ERROR "relocation against memcpy in ${LIBRARY}")
endif()
message(STATUS "memcpy in ${LIBRARY} makes no call to memcpy")
