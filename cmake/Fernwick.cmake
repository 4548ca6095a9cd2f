# Helpers that keep each package's CMakeLists.txt to a few lines.
#
#   fw_package(NAME <name> [DEPS <targets...>] [PCH <headers...>] [SLOW <regexes...>])
#     A library fw_<name> from every .cc in the folder except *_test.cc,
#     *_fuzz.cc and *_bench.cc; the include root is the repository, so headers
#     are included as "lib/base/error.h" or "core/system/config/config.h".
#     Every *_test.cc becomes one test program <name>_test registered with CTest.
#     Tests whose names match a SLOW regex (those that take many seconds) get
#     a high COST, so that even a first run starts them before the rest.
#
#   fw_find_qt([<components...>])
#     Finds Qt 6.4 (Core, Gui, Qml, Quick, QuickTemplates2, Svg, DBus and the
#     components named) for the desktop app's window targets, with moc on in
#     the calling folder. Only the UI folders of app/ call it: lib/, core/
#     and the app's model libraries never link Qt.
#
#   fw_test_code(<target>)
#     Marks a target of test code (a test program, a test harness library, a
#     benchmark): it is compiled as one unity build when FW_UNITY is on, at
#     FW_TEST_OPT, and with the test code's precompiled header (below). The
#     fernwick program and the libraries are not.
#     fw_test_code_under(<dir>) marks every target of the folders under dir.
#
#   fw_fuzz(NAME <name> SOURCES <files...> DEPS <targets...> CORPUS <dir> [RUNS <n>])
#     A fuzz target fuzz_<name> (LLVMFuzzerTestOneInput) linked with our
#     driver; built only with -DFW_FUZZ=ON. CORPUS (required, relative to the
#     package folder, by habit testdata/fuzz_<short name>) is the folder of
#     the target's inputs, kept in the repository: a few seeds to start from
#     and every failing input ever found (scripts/fuzz writes them there).
#     scripts/test replays the whole folder, then explores RUNS mutated inputs
#     (default FW_FUZZ_RUNS) from the seed fixed in scripts/test; scripts/fuzz
#     explores with a new seed for a given time.

# Test code (the test programs, the harness libraries under tests/ and the
# benchmarks) is compiled in unity builds: FW_UNITY_BATCH of a target's files
# are included into one generated unit, which compiles in about half the time
# of its files one by one (the headers of gtest and of the tree are parsed
# and instantiated once). A test file's file-local names (in an unnamed
# namespace or static) must then differ from those of every other file of its
# target: scripts/unity-check lists those that do not. For incremental work
# on one test file, -DFW_UNITY=OFF compiles each file alone again (a touched
# file then recompiles alone, not with its batch).
option(FW_UNITY "Compile test programs and benchmarks as unity builds" ON)
set(FW_UNITY_BATCH 8 CACHE STRING "Files of a test target per unity unit")
# Test code is compiled at -O1 in optimized builds: it compiles faster than
# at -O2 and the tests spend their time in the libraries and the program,
# which keep the build type's flags.
set(FW_TEST_OPT "-O1" CACHE STRING "Optimization of test code in optimized builds (empty: the build type's)")

# The headers every unit of test code parses (the standard library's common
# ones, fmt, GoogleTest and GoogleMock: 1 to 2.5 s of a unit's compile) are
# precompiled once, in fw_test_pch, and that header is used by every target
# of test code that links GoogleTest and compiles like it: not those that
# have one of their own, nor the Qt targets and shared libraries, which
# compile position-independent code (GCC would refuse the header there and
# parse the text again). Benchmarks and test programs without GoogleTest
# do not get its names. GCC 12 does not keep the standard library's own
# "#pragma GCC diagnostic" lines in a precompiled header, so a few test
# units show -Warray-bounds false alarms from inside std::string that the
# library silences otherwise; -DFW_TEST_PCH=OFF compiles without it.
option(FW_TEST_PCH "Precompile the common headers of test code once for all its targets" ON)
set(FW_TEST_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <expected> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <gmock/gmock.h> <gtest/gtest.h>)

function(fw_test_code target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${FW_UNITY} UNITY_BUILD_BATCH_SIZE ${FW_UNITY_BATCH})
  if(FW_TEST_OPT)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${FW_TEST_OPT}>)
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(links ${target} LINK_LIBRARIES)
  if(type STREQUAL "EXECUTABLE" AND "${links}" MATCHES "GTest::" AND TARGET fw_test_dirs)
    target_link_libraries(${target} PRIVATE fw_test_dirs)
  endif()
  if(FW_TEST_PCH AND TARGET fw_test_pch AND NOT target STREQUAL "fw_test_pch")
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(moc ${target} AUTOMOC)
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" AND "${links}" MATCHES "GTest::" AND NOT own
       AND NOT reused AND NOT moc AND NOT pic)
      target_precompile_headers(${target} REUSE_FROM fw_test_pch)
      # Some GoogleTest users get -pthread from their other libraries, some
      # not; all compile with it, as the header was.
      target_compile_options(${target} PRIVATE -pthread)
    endif()
  endif()
endfunction()

# The library whose unit makes the test code's precompiled header (a unit
# of its own, compiled with the test code's flags and the definitions fmt
# and GoogleTest give their users).
function(fw_add_test_pch)
  if(NOT FW_TEST_PCH)
    return()
  endif()
  set(unit ${CMAKE_BINARY_DIR}/fw_test_pch.cc)
  if(NOT EXISTS ${unit})
    file(WRITE ${unit} "// The unit that makes the precompiled header of test code.\n")
  endif()
  add_library(fw_test_pch STATIC ${unit})
  # -pthread: as its users (GCC takes a precompiled header only where the
  # macros it tests are alike).
  target_link_libraries(fw_test_pch PRIVATE fmt::fmt GTest::gtest GTest::gmock)
  target_compile_options(fw_test_pch PRIVATE -pthread)
  target_precompile_headers(fw_test_pch PRIVATE ${FW_TEST_PCH_HEADERS})
  fw_test_code(fw_test_pch)
endfunction()

# A test program run by hand, outside CTest, finds the folders CTest gives
# it in its environment: every GoogleTest program links this unit, which
# sets FW_SOURCE_DIR (the repository) and FW_BINARY_DIR (the build folder)
# at start to this tree's when they are unset.
function(fw_add_test_dirs)
  set(unit ${CMAKE_BINARY_DIR}/fw_test_dirs.cc)
  file(CONFIGURE OUTPUT ${unit} CONTENT [==[// Made by cmake/Fernwick.cmake: the folders CTest names in a test's
// environment, for a test program run by hand.
#include <cstdlib>

namespace {
const bool kTestDirs = [] {
  setenv("FW_SOURCE_DIR", "@CMAKE_SOURCE_DIR@", 0);
  setenv("FW_BINARY_DIR", "@CMAKE_BINARY_DIR@", 0);
  return true;
}();
}  // namespace
]==] @ONLY)
  add_library(fw_test_dirs OBJECT ${unit})
endfunction()

# fw_test_code for every compiled target made in the folders under dir.
function(fw_test_code_under dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    get_property(targets DIRECTORY ${sub} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
        fw_test_code(${t})
      endif()
    endforeach()
  endforeach()
endfunction()

macro(fw_find_dependencies)
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(GTest REQUIRED)
  find_package(Boost 1.81 REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(CURL REQUIRED)
  find_package(benchmark QUIET)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
  pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  pkg_check_modules(GIT2 REQUIRED IMPORTED_TARGET libgit2)
  pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
  pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
endmacro()

macro(fw_find_qt)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick QuickTemplates2 Svg DBus ${ARGN})
  set(CMAKE_AUTOMOC ON)
endmacro()

# Gives every test a discovered list names (gtest_discover_tests' TEST_LIST)
# the environment FW_SOURCE_DIR (the repository) and FW_BINARY_DIR (the build
# folder), and those whose names match one of the regexes after the list a
# COST of 50 (the kill loops of tests/save have 100, browser tests 20). Set
# from a file CTest reads after the discovered tests, as the discovery's own
# PROPERTIES splits a value at its ';' and so kept only the first variable.
function(fw_test_properties list)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_properties.cmake)
  set(text "if(${list})\n")
  string(APPEND text "  set_tests_properties(\${${list}} PROPERTIES ENVIRONMENT\n"
    "    [==[FW_SOURCE_DIR=${CMAKE_SOURCE_DIR};FW_BINARY_DIR=${CMAKE_BINARY_DIR}]==])\n")
  foreach(regex ${ARGN})
    string(APPEND text "  foreach(test IN LISTS ${list})\n"
      "    if(test MATCHES [==[${regex}]==])\n"
      "      set_tests_properties(\"\${test}\" PROPERTIES COST 50)\n"
      "    endif()\n"
      "  endforeach()\n")
  endforeach()
  string(APPEND text "endif()\n")
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# In a fuzz tree, FW_FUZZ_UNITS names the file scripts/fuzz-units writes:
# for every package library the fuzz targets link, the units the linker
# takes from it ("lib/http url.cc multipart.cc" a line). Such a library is
# compiled from those units only (a package linked for nothing from one
# empty unit), and its tests are left out; the other units would be
# compiled with the sanitizers and never linked. Packages the file does not
# name, and every package without the file, keep all their units.
set(FW_FUZZ_UNITS "" CACHE FILEPATH "Units the fuzz targets link (written by scripts/fuzz-units)")

# The units of the package in dir the fuzz targets link, in out; trimmed
# is set true when the units file names the package.
function(fw_fuzz_units dir out trimmed)
  set(${trimmed} FALSE PARENT_SCOPE)
  if(NOT FW_FUZZ OR NOT FW_FUZZ_UNITS OR NOT EXISTS ${FW_FUZZ_UNITS})
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  file(STRINGS ${FW_FUZZ_UNITS} lines)
  foreach(line ${lines})
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words package)
    if(package STREQUAL rel)
      list(TRANSFORM words PREPEND ${dir}/)
      # A unit removed since the file was written is left out (the next
      # scripts/fuzz-units writes the file again).
      set(present)
      foreach(w ${words})
        if(EXISTS ${w})
          list(APPEND present ${w})
        endif()
      endforeach()
      set(words ${present})
      if(NOT words)
        set(words ${CMAKE_BINARY_DIR}/fw_fuzz_empty.cc)
        if(NOT EXISTS ${words})
          file(WRITE ${words} "// A package the fuzz targets link for none of its units.\n")
        endif()
      endif()
      set(${out} ${words} PARENT_SCOPE)
      set(${trimmed} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(fw_package)
  cmake_parse_arguments(P "" "NAME" "DEPS;PCH;TEST_DEPS;SLOW" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB all_cc CONFIGURE_DEPENDS ${dir}/*.cc)
  set(lib_cc)
  set(test_cc)
  foreach(f ${all_cc})
    if(f MATCHES "_test\\.cc$")
      list(APPEND test_cc ${f})
    elseif(f MATCHES "_(fuzz|bench)\\.cc$")
    else()
      list(APPEND lib_cc ${f})
    endif()
  endforeach()
  fw_fuzz_units(${dir} fuzz_cc trimmed)
  if(trimmed)
    set(lib_cc ${fuzz_cc})
    set(test_cc)
  endif()
  set(target fw_${P_NAME})
  add_library(${target} STATIC ${lib_cc})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${P_DEPS} fmt::fmt Threads::Threads)
  if(P_PCH AND NOT lib_cc MATCHES "fw_fuzz_empty\\.cc$")
    target_precompile_headers(${target} PRIVATE ${P_PCH})
  endif()
  if(test_cc)
    add_executable(${P_NAME}_test ${test_cc})
    target_link_libraries(${P_NAME}_test PRIVATE ${target} ${P_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    if(P_PCH)
      target_precompile_headers(${P_NAME}_test REUSE_FROM ${target})
    endif()
    fw_test_code(${P_NAME}_test)
    gtest_discover_tests(${P_NAME}_test DISCOVERY_TIMEOUT 60 TEST_LIST ${P_NAME}_test_TESTS)
    fw_test_properties(${P_NAME}_test_TESTS ${P_SLOW})
  endif()
endfunction()

set(FW_FUZZ_RUNS 20000 CACHE STRING "Mutated inputs scripts/test explores per fuzz target")

function(fw_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS;RUNS" "SOURCES;DEPS" ${ARGN})
  if(NOT FW_FUZZ)
    return()
  endif()
  if(NOT F_CORPUS)
    message(FATAL_ERROR "fw_fuzz(${F_NAME}): name the target's CORPUS folder")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB seeds ${corpus}/*)
  if(NOT seeds)
    message(FATAL_ERROR "fw_fuzz(${F_NAME}): the corpus folder ${corpus} holds no input")
  endif()
  if(NOT F_RUNS)
    set(F_RUNS ${FW_FUZZ_RUNS})
  endif()
  add_executable(fuzz_${F_NAME} ${F_SOURCES})
  target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_DEPS} fw_fuzz_driver)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${corpus})
  set_property(GLOBAL APPEND PROPERTY FW_FUZZ_TARGETS "fuzz_${F_NAME} ${rel} ${F_RUNS}")
endfunction()

# Writes fuzz_targets.txt ("<target> <corpus dir> <runs>" a line, the corpus
# relative to the repository) for scripts/test and scripts/fuzz.
function(fw_write_fuzz_list)
  get_property(targets GLOBAL PROPERTY FW_FUZZ_TARGETS)
  set(text "")
  foreach(t ${targets})
    string(APPEND text "${t}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${text}")
  # A new units file configures the tree again.
  if(FW_FUZZ AND FW_FUZZ_UNITS AND EXISTS ${FW_FUZZ_UNITS})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FW_FUZZ_UNITS})
  endif()
endfunction()
