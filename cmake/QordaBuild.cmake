# Build rules shared by every component folder.

option(QORDA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QORDA_BUILD_TESTS "Build the test suites" ON)
option(QORDA_BUILD_BENCH "Build the benchmarks" ON)

add_compile_options(-Wall -Wextra)

if(QORDA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# A developer build may be narrowed to some folders: -DQORDA_ONLY="platform;transfer-common;zephost"
# keeps the top-level folders and the tools/, tests/ and bench/ subfolders whose names match one of
# the listed regular expressions. Empty (the default) builds everything.
set(QORDA_ONLY "" CACHE STRING "Regular expressions of the folders to build (empty: all)")

function(qorda_folder_enabled name result)
    if(NOT QORDA_ONLY)
        set(${result} TRUE PARENT_SCOPE)
        return()
    endif()
    foreach(pattern IN LISTS QORDA_ONLY)
        if(name MATCHES "^(${pattern})")
            set(${result} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} FALSE PARENT_SCOPE)
endfunction()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, in name order.
# Used by folders whose children are independent (platform facilities, tools, tests, benches);
# with FILTERED, only those that QORDA_ONLY enables; EXCLUDE names folders added otherwise.
function(qorda_add_child_folders)
    cmake_parse_arguments(C "FILTERED" "" "EXCLUDE" ${ARGN})
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            set(enabled TRUE)
            if(child IN_LIST C_EXCLUDE)
                set(enabled FALSE)
            elseif(C_FILTERED)
                qorda_folder_enabled(${child} enabled)
            endif()
            if(enabled)
                add_subdirectory(${child})
            endif()
        endif()
    endforeach()
endfunction()

# qorda_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [DEPENDS targets...])
# A GoogleTest executable whose cases CTest discovers when the tests run; DEPENDS names the
# programs and modules the test runs, so that they are built first.
function(qorda_add_test)
    if(NOT QORDA_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    if(T_DEPENDS)
        add_dependencies(${T_NAME} ${T_DEPENDS})
    endif()
    target_compile_definitions(${T_NAME} PRIVATE
        QORDA_BIN_DIR="${QORDA_BIN_DIR}"
        QORDA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(properties TIMEOUT 300)
    if(T_LABELS)
        list(APPEND properties LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# qorda_add_bench(NAME name SOURCES ... [LIBS ...])
# A benchmark program; scripts/bench.sh runs every one of them.
function(qorda_add_bench)
    if(NOT QORDA_BUILD_BENCH)
        return()
    endif()
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} Threads::Threads)
    target_compile_definitions(${B_NAME} PRIVATE
        QORDA_BIN_DIR="${QORDA_BIN_DIR}"
        QORDA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# Fuzz targets (libFuzzer) are built only in the clang fuzz tree (scripts/fuzz.sh, QORDA_FUZZ=ON).
option(QORDA_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(QORDA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(fuzzers)
endif()

# qorda_add_fuzzer(NAME name SOURCES ... [LIBS ...])
# A libFuzzer target; seeds may be kept in tests/fuzz/seeds/<name>/.
function(qorda_add_fuzzer)
    if(NOT QORDA_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${F_NAME})
endfunction()
