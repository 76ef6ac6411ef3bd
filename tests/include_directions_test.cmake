# Runs the include-direction check over the small tree in include_directions/
# and expects exactly the faults listed here: an include that runs upwards
# (into the interpreter from the math functions or the shared state, into the
# shared state from the KRD store and the data kinds, into the math functions
# or the preprocessor from the shared state, into the KRD store from the
# preprocessor), a file that includes the file that runs it (a math
# function's file the dispatcher, a command's file the command loop or the
# main program, a preprocessor command's file the preprocessor's command
# table), and a system header outside support/ without a reason. Every other
# include of the tree is allowed.
#
# Run: cmake -DCHECK=<include_directions.cmake> -DTREE=<tree> -P include_directions_test.cmake
cmake_minimum_required(VERSION 3.25)
set(expected
  "interpreter/layers.h:6: only interpreter/cmdloop.cpp and interpreter/mainprog.cpp may include interpreter/cmdloop.h"
  "interpreter/layers.h:7: only interpreter/mainprog.cpp and interpreter/main.cpp may include interpreter/mainprog.h"
  "krd/kinds/layers.h:2: krd/kinds may not include state/fnparm.h"
  "krd/store/layers.h:2: krd/store may not include state/varlst.h"
  "mathlib/layers.h:2: mathlib may not include interpreter/cmdloop.h"
  "mathlib/layers.h:4: mathlib may not include preprocessor/pread.h"
  "mathlib/layers.h:6: system header <unistd.h> outside support/ without a comment saying why"
  "mathlib/layers.h:7: only mathlib/fndisp.cpp and interpreter/compute.cpp may include mathlib/fndisp.h"
  "preprocessor/layers.h:2: preprocessor may not include krd/store/zopen.h"
  "preprocessor/layers.h:3: only preprocessor/pcmd.cpp and preprocessor/pread.cpp may include preprocessor/pcmd.h"
  "state/layers.h:3: state may not include mathlib/fndisp.h"
  "state/layers.h:4: state may not include interpreter/cmdloop.h"
  "state/layers.h:6: state may not include preprocessor/pread.h"
)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with faults")
endif()
string(REGEX MATCHALL "[a-z/]+\\.(h|cpp):[0-9]+: [^\n]*" found "${out}${err}")
list(SORT found)
if(NOT found STREQUAL expected)
  list(JOIN found "\n" f)
  list(JOIN expected "\n" e)
  message(FATAL_ERROR "Faults found:\n${f}\nexpected:\n${e}")
endif()
