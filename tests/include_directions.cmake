# Checks the include directions of the product's sources: each subsystem
# includes only the headers of the subsystems it may call, and only support/
# includes operating-system headers, unless the include line (or the comment
# line above it) says why.
#
#   support            calls nobody
#   krd/store          calls support
#   preprocessor       calls support
#   krd/kinds          calls support, krd/store
#   state              calls support, krd/store, krd/kinds: the program's
#                      shared state (variable store, FNPARM, time window,
#                      open-file table, start-up switches)
#   mathlib            calls support, krd/store, krd/kinds, state
#   interpreter        calls all of these
#
# So nothing includes upwards: the math functions see the shared state,
# never the commands, and the state sees neither.
#
# Within a subsystem, a file that runs others (the math functions' dispatch
# table, the command loop's table of commands, the main program that runs the
# loop, the preprocessor's table of commands) includes them, so none of them
# includes it back: such a header is included only by its own source and by
# the file above it that runs it ("COMPUTE" for FNDISP, the main program for
# the loop, the entry point for the main program, the line reader for PCMD).
#
# Run: cmake -DROOT=<source root> -P include_directions.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed_support "support")
set(allowed_krd/store "support;krd/store")
set(allowed_preprocessor "support;preprocessor")
set(allowed_krd/kinds "support;krd/store;krd/kinds")
set(allowed_state "support;krd/store;krd/kinds;state")
set(allowed_mathlib "support;krd/store;krd/kinds;state;mathlib")
set(allowed_interpreter "support;krd/store;krd/kinds;preprocessor;state;mathlib;interpreter")
set(subsystems support krd/store preprocessor krd/kinds state mathlib interpreter)
set(runners mathlib/fndisp.h interpreter/cmdloop.h interpreter/mainprog.h preprocessor/pcmd.h)
set(includers_mathlib/fndisp.h mathlib/fndisp.cpp interpreter/compute.cpp)
set(includers_interpreter/cmdloop.h interpreter/cmdloop.cpp interpreter/mainprog.cpp)
set(includers_interpreter/mainprog.h interpreter/mainprog.cpp interpreter/main.cpp)
set(includers_preprocessor/pcmd.h preprocessor/pcmd.cpp preprocessor/pread.cpp)

# The subsystem of a path relative to the root ("" for none).
function(subsystem_of path out)
  set(found "")
  foreach(s ${subsystems})
    if(path MATCHES "^${s}/")
      set(found ${s})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(s ${subsystems})
  file(GLOB sources RELATIVE ${ROOT} ${ROOT}/${s}/*.h ${ROOT}/${s}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines)
    set(previous "")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        subsystem_of("${header}" target)
        if(NOT target STREQUAL "" AND NOT target IN_LIST allowed_${s})
          list(APPEND faults "${source}:${number}: ${s} may not include ${header}")
        elseif(header IN_LIST runners AND NOT source IN_LIST includers_${header})
          list(JOIN includers_${header} " and " includers)
          list(APPEND faults "${source}:${number}: only ${includers} may include ${header}")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+\\.h)>" AND NOT s STREQUAL "support")
        set(header ${CMAKE_MATCH_1})
        if(NOT line MATCHES "//" AND NOT previous MATCHES "^[ \t]*//")
          list(APPEND faults "${source}:${number}: system header <${header}> outside support/ without a comment saying why")
        endif()
      endif()
      set(previous "${line}")
    endforeach()
  endforeach()
endforeach()

# One fault a line (a fatal error's text would be wrapped), then the failure.
if(faults)
  foreach(fault ${faults})
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "Include directions broken: ${count} fault(s) above")
endif()
