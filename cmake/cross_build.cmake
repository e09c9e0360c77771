# What a cross build (the `windows` preset, mingw-w64 with the SDK's toolchain file) takes from
# the build machine, and how its tests run under the emulator (wine).

# A header-only library from the build machine's packages, offered as TARGET. Its folder is
# linked into the build tree, so that the include path holds that library alone: the build
# machine's /usr/include also holds the C library's headers, which must never reach the
# cross compiler.
function(datacheck_host_headers target header folder)
    find_path(found ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT found)
        message(FATAL_ERROR "${header} is not on the build machine (scripts/install-deps)")
    endif()
    set(headers ${CMAKE_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${headers})
    file(CREATE_LINK ${found}/${folder} ${headers}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${headers})
    unset(found CACHE)
endfunction()

# googletest built with the cross compiler from Debian's source package (googletest), and each
# test executable registered as one test: under wine a process start costs about a second, so
# one process a case (what gtest_discover_tests makes) would cost minutes.
macro(datacheck_cross_googletest)
    set(googletest_source /usr/src/googletest)
    if(NOT EXISTS ${googletest_source}/CMakeLists.txt)
        message(FATAL_ERROR "no googletest source in ${googletest_source} (scripts/install-deps)")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    target_compile_options(gtest PRIVATE -O1)  # as the tests themselves

    function(gtest_discover_tests target)
        cmake_parse_arguments(arg "" "" "PROPERTIES" ${ARGN})
        add_test(NAME ${target} COMMAND ${target})
        if(arg_PROPERTIES)
            set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
        endif()
        # The whole executable in one process, under the emulator. Passed only once googletest
        # has printed its summary and named no failure: a process that wine's debugger took over
        # after a crash can end with status 0.
        set_tests_properties(${target} PROPERTIES TIMEOUT 900
            PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
            FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled exception")
    endfunction()
endmacro()
