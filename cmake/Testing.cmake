# cardbot_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One test program per module; ctest runs it (under Wine in the Windows build).
function(cardbot_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
    if(WIN32)
        # Under Wine every test program shares one server's top-level windows: the stand-in host
        # opens its windows only where a test asks for them (MORVEX_WINDOWS set to a folder).
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "MORVEX_WINDOWS=none")
    endif()
endfunction()

# Tests that open the stand-in host's windows or look for them by class and title run one at a
# time (under Wine they would see each other's).
function(cardbot_host_window_tests)
    set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK host_windows)
endfunction()
