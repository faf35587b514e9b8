# The reader of the boundary lists and the writer of export files (cmake/AbiLists.cmake), run on
# small lists: what they make of a good list, and that a list they cannot number or read stops the
# build with a reason. Run as: cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<folder> -P abi_lists_test.cmake
# (with -DLIST_FILE=<header> -DORDINALS=ON|OFF it runs one list and prints what came of it).
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/AbiLists.cmake)

if(DEFINED LIST_FILE)
    abi_read_list(${LIST_FILE} TEST_LIST entries)
    if(ORDINALS)
        abi_write_export_files(entries LIBRARY sample DEF ${LIST_FILE}.def MAP ${LIST_FILE}.map
            ORDINALS)
    endif()
    message(STATUS "entries: ${entries}")
    return()
endif()

set(failures 0)
# check(<case> <list body> <ordinals ON|OFF> <STOPS|RUNS> <text expected in the output or the
# error>): STOPS wants the run to end with an error status, RUNS with success.
function(check name body ordinals outcome expected)
    set(header ${WORK_DIR}/${name}.h)
    file(WRITE ${header} "// ${name}\n#pragma once\n#define TEST_LIST(X) ${body}\n\nint after;\n")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DLIST_FILE=${header}
                -DORDINALS=${ordinals} -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "${name}: expected \"${expected}\" in: ${output}")
        math(EXPR failures "${failures} + 1")
    endif()
    if(outcome STREQUAL "STOPS" AND result EQUAL 0)
        message(SEND_ERROR "${name}: the run did not stop: ${output}")
        math(EXPR failures "${failures} + 1")
    elseif(outcome STREQUAL "RUNS" AND NOT result EQUAL 0)
        message(SEND_ERROR "${name}: the run stopped (${result}): ${output}")
        math(EXPR failures "${failures} + 1")
    endif()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})

# Entries over several lines, without arguments and with eight; the names keep their case.
check(good_list
    "X(Alpha, int, const char*, int) \\\n    X(_beta, const char*) \\\n    X(_gamma, int, const char*, const char*, const char*, const char*, \\\n      const char*, const char*, const char*, const char*) \\\n    X(delta, int, int)"
    ON RUNS "entries: Alpha:2;_beta:0;_gamma:8;delta:1")
file(READ ${WORK_DIR}/good_list.h.def def)
set(expected_def "LIBRARY sample\nEXPORTS\n    Alpha=Alpha@8 @1\n    _beta=_beta@0 @2\n    _gamma=_gamma@32 @3\n    delta=delta@4 @4\n")
if(NOT def STREQUAL expected_def)
    message(SEND_ERROR "good_list: export file:\n${def}")
    math(EXPR failures "${failures} + 1")
endif()
file(READ ${WORK_DIR}/good_list.h.map map)
if(NOT map STREQUAL "{\n  global:\n    Alpha;\n    _beta;\n    _gamma;\n    delta;\n  local: *;\n};\n")
    message(SEND_ERROR "good_list: version script:\n${map}")
    math(EXPR failures "${failures} + 1")
endif()

# Names out of byte order are only an error when ordinals are written.
check(unordered_without_ordinals "X(_b, int) \\\n    X(_B, int)" OFF RUNS "entries: _b:0;_B:0")

# Lists that must stop the build.
check(out_of_byte_order "X(_b, int) \\\n    X(_B, int)" ON STOPS "byte order of their names")
check(unknown_type "X(a, int, long)" OFF STOPS "long is not int or const char*")
check(unknown_result "X(a, void)" OFF STOPS "void is not int or const char*")
check(no_result "X(a)" OFF STOPS "lacks its result")
check(not_a_name "X(2a, int)" OFF STOPS "does not start with a name")
check(parenthesised_type "X(a, int, int (*)(int))" OFF STOPS "not an entry")
check(stray_text "X(a, int) Y(b, int)" OFF STOPS "not an entry")
check(empty_list "" OFF STOPS "TEST_LIST is empty")
file(WRITE ${WORK_DIR}/no_list.h "#define OTHER_LIST(X) X(a, int)\n")
execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DLIST_FILE=${WORK_DIR}/no_list.h
            -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE result ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
if(result EQUAL 0 OR NOT output MATCHES "no list TEST_LIST")
    message(SEND_ERROR "no_list: ${output}")
    math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} failed")
endif()
message(STATUS "every case passed")
