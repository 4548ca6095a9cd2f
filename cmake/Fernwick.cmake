# Helpers that keep each package's CMakeLists.txt to a few lines.
#
#   fw_package(NAME <name> [DEPS <targets...>] [PCH <headers...>] [SLOW <regexes...>]
#              [ALONE <files...>])
#     A library fw_<name> from every .cc in the folder except *_test.cc,
#     *_fuzz.cc and *_bench.cc; the include root is the repository, so headers
#     are included as "lib/base/error.h" or "core/system/config/config.h".
#     Every *_test.cc becomes one test program <name>_test registered with CTest.
#     Tests whose names match a SLOW regex (those that take many seconds) get
#     a high COST, so that even a first run starts them before the rest.
#     The library compiles as unity builds (FW_UNITY_LIBS, below) but for the
#     ALONE files.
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
# are included into one generated unit (a target of up to twice that many
# files into one), which compiles in about half the time of its files one by
# one (the headers of gtest and of the tree are parsed and instantiated
# once). A test file's file-local names (in an unnamed
# namespace or static) must then differ from those of every other file of its
# target: scripts/unity-check lists those that do not. For incremental work
# on one test file, -DFW_UNITY=OFF compiles each file alone again (a touched
# file then recompiles alone, not with its batch).
option(FW_UNITY "Compile test programs and benchmarks as unity builds" ON)
# The packages' libraries are compiled in unity builds too, FW_UNITY_LIB_BATCH
# files a unit: about a third less CPU for a library of several files, as
# the tree's headers a folder's files share are parsed once. The same rule
# holds for their file-local names, which scripts/unity-check keeps; a file
# whose names a unity unit would change (one that shares a file-local name
# with another file of its package, or keeps to itself a name another file
# calls, or gives a class of its header a member of a file-local type, which
# GCC takes for a header's fault once the file is included in a unit:
# -Wsubobject-linkage) is listed in its package's fw_package(... ALONE
# <files>) and compiled alone. The fuzz tree (FW_FUZZ) compiles its libraries
# in unity units too, by the same ALONE lists, from the files its targets
# link (scripts/fuzz-units): one file at a time under the sanitizers, the
# headers they share were parsed and instrumented again for every file.
option(FW_UNITY_LIBS "Compile the packages' libraries as unity builds" ON)
set(FW_UNITY_LIB_BATCH 8 CACHE STRING "Files of a package library per unity unit")
set(FW_UNITY_BATCH 8 CACHE STRING "Files of a test target per unity unit")
# Test code is compiled at -Og in optimized builds: it compiles faster than
# at -O1 (a heavy unit by about a fifth, all test code by an eighth) and
# keeps the flow analysis that GCC's warnings of uninitialized and null
# values need (-O0 runs none), and the tests spend their time in the
# libraries and the program, which keep the build type's flags.
set(FW_TEST_OPT "-Og" CACHE STRING "Optimization of test code in optimized builds (empty: the build type's)")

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
  # A target of more than a batch compiles in units of at most three
  # quarters of a batch, its files shared out evenly (13 files: 5, 4 and
  # 4): such targets are the large packages' tests, each file driving a
  # whole host, and one unit of them all took twice the time of the longest
  # others (two of 7 and 6 still over 8 s).
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cc|cpp|cxx)$")
  list(LENGTH sources count)
  set(batch ${FW_UNITY_BATCH})
  if(count GREATER FW_UNITY_BATCH)
    math(EXPR most "${FW_UNITY_BATCH} * 3 / 4")
    math(EXPR units "(${count} + ${most} - 1) / ${most}")
    math(EXPR batch "(${count} + ${units} - 1) / ${units}")
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${FW_UNITY} UNITY_BUILD_BATCH_SIZE ${batch}
                        FW_TEST_CODE ON)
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

# The other targets share precompiled headers too: every unit parses the
# standard library's common headers and fmt (1 to 1.5 s of a library unit's
# compile), and a Qt unit the Qt headers besides (QtTest and Qt Quick: 4 to
# 5 s of a Qt test unit). Once every folder has made its targets
# (fw_shared_pch, called last), each compiled target of ours without a
# header of its own reuses the one of its kind, made by a library
# fw_pch_<kind> compiled as its users are (GCC refuses a header made with
# other position-independent code settings or other macros its headers
# test, and parses the text instead; -Winvalid-pch says so):
#   lib, lib_pic      the libraries and programs, without and with -fPIC;
#   qt                the Qt libraries (always -fPIC), with QtCore's
#                     common headers (which test no module's macro);
#   qt_test           Qt test code that links GoogleTest, with QtTest's
#                     and Qt Quick's headers besides; such a target links
#                     the Qt modules its header was made with
#                     (FW_QT_TEST_PCH_LIBS, Qt Widgets included), as QtTest's
#                     headers test their macros (QT_WIDGETS_LIB, which some
#                     tests get from the libraries they link).
# Every user compiles with -pthread, as the header was (it only defines
# _REENTRANT, which the headers test). Fuzz trees, shared objects, targets
# with C sources or hidden visibility keep parsing the text.
# -DFW_SHARED_PCH=OFF turns this off.
option(FW_SHARED_PCH "Share precompiled headers among the libraries, programs and Qt test code" ON)
set(FW_LIB_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <expected> <functional> <map> <memory> <mutex>
  <optional> <sstream> <string> <string_view> <unordered_map> <utility> <variant> <vector> <fmt/format.h>)
set(FW_QT_PCH_HEADERS <QObject> <QString> <QVariant> <QVariantMap> <QList> <QPointer> <QUrl>)
set(FW_QT_TEST_PCH_HEADERS
  <QCoreApplication> <QGuiApplication> <QTimer> <QQmlEngine> <QQuickItem> <QQuickWindow> <QTest> <QSignalSpy>
  <gmock/gmock.h> <gtest/gtest.h>)

# The library fw_pch_<kind> whose unit makes the shared header of kind.
function(fw_pch_target kind)
  set(pch fw_pch_${kind})
  if(TARGET ${pch})
    return()
  endif()
  set(unit ${CMAKE_BINARY_DIR}/${pch}.cc)
  if(NOT EXISTS ${unit})
    file(WRITE ${unit} "// The unit that makes a shared precompiled header (cmake/Fernwick.cmake).\n")
  endif()
  add_library(${pch} STATIC ${unit})
  target_link_libraries(${pch} PRIVATE fmt::fmt Threads::Threads)
  target_compile_options(${pch} PRIVATE -pthread)
  set(headers ${FW_LIB_PCH_HEADERS})
  if(kind STREQUAL "lib_pic")
    set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  elseif(kind STREQUAL "qt")
    # The folders' imported Qt targets are not seen from the top folder.
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
    target_link_libraries(${pch} PRIVATE Qt6::Core)
    list(APPEND headers ${FW_QT_PCH_HEADERS})
  elseif(kind STREQUAL "qt_test")
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick QuickTemplates2 Svg DBus Test Widgets)
    # Seen from every folder, where the Qt test code links them.
    foreach(qt ${FW_QT_TEST_PCH_LIBS})
      get_target_property(global ${qt} IMPORTED_GLOBAL)
      if(NOT global)
        set_target_properties(${qt} PROPERTIES IMPORTED_GLOBAL TRUE)
      endif()
    endforeach()
    target_link_libraries(${pch} PRIVATE ${FW_QT_TEST_PCH_LIBS})
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
    list(APPEND headers ${FW_QT_PCH_HEADERS} ${FW_QT_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${pch} PRIVATE ${headers})
  if(kind STREQUAL "qt_test")
    fw_test_code(${pch})
    fw_pch_no_test_dirs(${pch})
  endif()
endfunction()

set(FW_QT_TEST_PCH_LIBS Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickTemplates2 Qt6::Svg Qt6::DBus Qt6::Test
  Qt6::Widgets)

# QtTest gives each target the macros QT_TESTCASE_BUILDDIR and
# QT_TESTCASE_SOURCEDIR, its own folders (for QFINDTESTDATA, which no test
# here uses); a precompiled header is refused where they differ, so the
# test code sharing one compiles without them.
function(fw_pch_no_test_dirs target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

# The kind of shared header target takes, in out ("" for none).
function(fw_pch_kind target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR target MATCHES "^fw_(test_)?pch")
    return()
  endif()
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(sources ${target} SOURCES)
  if(own OR reused OR visibility STREQUAL "hidden" OR "${sources}" MATCHES "\\.c(;|$)")
    return()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  # A test linking what another links ($<TARGET_PROPERTY:other,LINK_LIBRARIES>).
  if("${links}" MATCHES "\\$<TARGET_PROPERTY:([A-Za-z0-9_]+),LINK_LIBRARIES>")
    set(other ${CMAKE_MATCH_1})
    if(TARGET ${other})
      get_target_property(more ${other} LINK_LIBRARIES)
      list(APPEND links ${more})
    endif()
  endif()
  # The headers were made with fmt's macros (FMT_SHARED): a target that
  # links neither fmt nor a library of ours has none of them.
  if(NOT "${links}" MATCHES "(^|;)(fmt::fmt|fw_[a-z0-9_]+|GTest::[a-z_]+)(;|$)")
    return()
  endif()
  get_target_property(test ${target} FW_TEST_CODE)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  get_target_property(moc ${target} AUTOMOC)
  # Test code gets Qt through the Qt libraries it tests too.
  set(qt_libs)
  if(test AND NOT "${links}" MATCHES "Qt6::")
    foreach(l ${links})
      if(TARGET ${l})
        get_target_property(their ${l} LINK_LIBRARIES)
        if("${their}" MATCHES "Qt6::")
          set(qt_libs ON)
        endif()
      endif()
    endforeach()
  endif()
  if(moc AND NOT "${links}" MATCHES "Qt6::" AND NOT qt_libs)
    # Moc on in a Qt folder, no Qt library linked (Qt's macros, such as
    # "signals", would clash with other headers, glib's among them).
    return()
  elseif("${links}" MATCHES "Qt6::" OR qt_libs)
    if(test AND "${links}" MATCHES "GTest::")
      set(${out} qt_test PARENT_SCOPE)
    elseif(NOT test)
      set(${out} qt PARENT_SCOPE)
    endif()
  elseif(NOT test)
    if(pic)
      set(${out} lib_pic PARENT_SCOPE)
    else()
      set(${out} lib PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Every target made in dir and the folders under it, in out.
function(fw_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    fw_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Generated units that are empty or all but (AUTOMOC's mocs_compilation.cpp,
# empty in most targets; Qt's resource and plugin-import units) would spend
# more time loading a header than parsing their own text.
function(fw_pch_skip_small target)
  get_target_property(moc ${target} AUTOMOC)
  get_target_property(dir ${target} BINARY_DIR)
  set(small)
  if(moc)
    list(APPEND small ${dir}/${target}_autogen/mocs_compilation.cpp)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(f ${sources})
    if(f MATCHES "(/qrc_[^/]*|_init|_qmlcache_loader|_plugin_imports?[^/]*)\\.cpp$")
      list(APPEND small ${f})
    endif()
  endforeach()
  if(small)
    set_source_files_properties(${small} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(fw_shared_pch)
  if(NOT FW_SHARED_PCH OR FW_FUZZ)
    return()
  endif()
  fw_targets_under(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    fw_pch_kind(${t} kind)
    if(kind)
      fw_pch_target(${kind})
      target_precompile_headers(${t} REUSE_FROM fw_pch_${kind})
      fw_pch_skip_small(${t})
      target_compile_options(${t} PRIVATE -pthread)
      if(kind STREQUAL "qt_test")
        target_link_libraries(${t} PRIVATE ${FW_QT_TEST_PCH_LIBS})
        fw_pch_no_test_dirs(${t})
      endif()
    endif()
  endforeach()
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

# Programs are linked with lld where it is installed (Debian 12's package
# lld, which scripts/setup installs): it links in a third to a half of
# ld.bfd's CPU time (the core program 1.4 s against 4.0 s, a Qt test program
# 0.9 s against 3.1 s; with scripts/test's --strip-debug a third less over
# all programs). The fuzz tree keeps ld.bfd: scripts/fuzz-units reads the
# units a fuzz target takes from ld.bfd's link map, whose form lld does not
# write. -DFW_LLD=OFF links with the compiler's default.
option(FW_LLD "Link with lld when it is installed (not in the fuzz tree)" ON)
macro(fw_use_lld)
  if(FW_LLD AND NOT FW_FUZZ)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld FW_HAVE_LLD)
    if(FW_HAVE_LLD)
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
endmacro()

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
# COST of 50, or of n after COST n (the kill loops of tests/save have 100,
# browser tests 20). Set from a file CTest reads after the discovered tests,
# as the discovery's own PROPERTIES splits a value at its ';' and so kept
# only the first variable.
function(fw_test_properties list)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COST" "")
  if(NOT arg_COST)
    set(arg_COST 50)
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_properties.cmake)
  set(text "if(${list})\n")
  string(APPEND text "  set_tests_properties(\${${list}} PROPERTIES ENVIRONMENT\n"
    "    [==[FW_SOURCE_DIR=${CMAKE_SOURCE_DIR};FW_BINARY_DIR=${CMAKE_BINARY_DIR}]==])\n")
  foreach(regex ${arg_UNPARSED_ARGUMENTS})
    string(APPEND text "  foreach(test IN LISTS ${list})\n"
      "    if(test MATCHES [==[${regex}]==])\n"
      "      set_tests_properties(\"\${test}\" PROPERTIES COST ${arg_COST})\n"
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
  cmake_parse_arguments(P "" "NAME" "DEPS;PCH;TEST_DEPS;SLOW;ALONE" ${ARGN})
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
  if(FW_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FW_UNITY_LIB_BATCH})
    foreach(f ${P_ALONE})
      if(NOT EXISTS ${dir}/${f})
        message(FATAL_ERROR "fw_package(${P_NAME}): ALONE names ${f}, which ${dir} does not hold")
      endif()
      set_source_files_properties(${dir}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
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
      # Compiled as the library is, also when a shared object makes it
      # position independent (fw_pic_closure).
      set_target_properties(${target} PROPERTIES FW_PCH_USERS ${P_NAME}_test)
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
