# Shared build settings and helpers for every folder.

add_library(pf_warnings INTERFACE)
target_compile_options(pf_warnings INTERFACE -Wall -Wextra)

# Builds with debug information carry line tables only: backtraces, the sanitizers' reports and
# profiles need functions, files and lines, and fuller information (types and variables, for a
# debugger) took about a third of the compile time. It changes nothing the compiler makes of the
# code. For a debugger session, configure with -DPF_DEBUG_INFO=2.
set(PF_DEBUG_INFO 1 CACHE STRING "Debug information level (-gN) of builds with debug information")
add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g${PF_DEBUG_INFO}>)

if(PF_FUZZ)
  # Instrument every library for coverage; only the fuzz programs link libFuzzer's main. Undefined
  # behaviour ends the run like a crash, so the input that caused it is kept.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(PF_SANITIZE)
  string(REPLACE ";" "," _pf_san "${PF_SANITIZE}")
  add_compile_options(-fsanitize=${_pf_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_pf_san})
endif()

# pf_sanitizer_defaults: link it into a program run by hand. In the address-sanitizer build it builds
# the leak checker's suppressions (tests/lsan-suppressions.txt, read again when it changes) into the
# program, so the leaks that system libraries keep end no session with a failure; elsewhere it is
# empty.
if(NOT PF_FUZZ AND "address" IN_LIST PF_SANITIZE)
  set(_pf_suppressions ${PROJECT_SOURCE_DIR}/tests/lsan-suppressions.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pf_suppressions})
  file(READ ${_pf_suppressions} _pf_text)
  string(REPLACE "\\" "\\\\" _pf_text "${_pf_text}")
  string(REPLACE "\"" "\\\"" _pf_text "${_pf_text}")
  string(REPLACE "\n" "\\n\"\n           \"" _pf_text "${_pf_text}")
  set(PF_LSAN_SUPPRESSIONS "\"${_pf_text}\"")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp.in ${PROJECT_BINARY_DIR}/SanitizerDefaults.cpp @ONLY)
  add_library(pf_sanitizer_defaults OBJECT ${PROJECT_BINARY_DIR}/SanitizerDefaults.cpp)
else()
  add_library(pf_sanitizer_defaults INTERFACE)
endif()

# Links with lld where it is installed (tools/install-deps.sh installs it): most of a build's time
# after compiling goes to linking the test programs, with their debug information, Qt and the
# sanitizers, and lld links them several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld PF_HAVE_LLD)
if(PF_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# pf_add_library(NAME SOURCES ... DEPS ...): one static library of a folder.
function(pf_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE pf_warnings)
endfunction()

# pf_discover_gtests(TARGET [PROPERTY value ...]): registers each test of the GoogleTest program
# TARGET with ctest (listed when ctest runs, so a test added to a built program counts at once) and
# gives every one of them the properties, each value as given, lists included. GoogleTest's own
# PROPERTIES option would flatten a list value (two ENVIRONMENT variables, two LABELS) into the
# pairs, so that everything after the first element of such a list is lost or taken for the name
# of another property; the properties are instead written to a file of our own that ctest reads
# after the discovered tests.
function(pf_discover_gtests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
  math(EXPR last "${ARGC} - 1")
  math(EXPR odd "${ARGC} % 2")
  if(last LESS 1 OR odd EQUAL 0)
    message(FATAL_ERROR "pf_discover_gtests(${target}): properties come in pairs of name and value")
  endif()
  set(props "")
  foreach(i RANGE 1 ${last})
    string(APPEND props " [==[${ARGV${i}}]==]")
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_test_properties.cmake")
  file(WRITE "${file}"
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# pf_add_gtest(NAME LABEL label SOURCES ... DEPS ... [ENV VAR=value ...] [QT] [LOCALE_RUN] [TIMEOUT s]
#              [PROPERTIES name value ...])
# Builds one GoogleTest program and registers each of its tests with ctest under LABEL. ENV takes one
# variable per argument. QT runs it on the offscreen platform (and labels its tests "qt", so the
# check of the registered tests can tell them); LOCALE_RUN also runs the whole program once under a
# comma-decimal locale (de_DE.UTF-8), to prove that number text ignores the locale.
function(pf_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 A "QT;LOCALE_RUN" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV;PROPERTIES")
  add_executable(${name} ${A_SOURCES})
  # Every test runs in a process of its own: a program linked at a fixed address starts without
  # relocating itself, which takes about a fifth off a sanitizer test's start.
  target_link_options(${name} PRIVATE -no-pie)
  set(labels ${A_LABEL})
  set(env ${A_ENV})
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock pf_qt_test_main pf_warnings)
    list(APPEND labels qt)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock pf_test_main pf_warnings)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  pf_discover_gtests(${name} LABELS "${labels}" TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}" ${A_PROPERTIES})
  if(A_LOCALE_RUN)
    add_test(NAME ${name}.de_DE COMMAND ${name})
    set_tests_properties(${name}.de_DE PROPERTIES
      LABELS "${labels};locale" ENVIRONMENT "LC_ALL=de_DE.UTF-8;${env}" TIMEOUT ${A_TIMEOUT})
  endif()
endfunction()

# pf_add_fuzz_target(NAME SOURCE files... DEPS ... CORPUS dir LABEL label [DEFINITIONS ...]
#                    [LINK_OPTIONS ...] [DEPENDS targets...])
# The same entry point (LLVMFuzzerTestOneInput) is built twice: with the normal compiler as a replay
# program whose ctest run feeds it every file of the corpus and of the crash reproducers, and, in a
# clang build with PF_FUZZ=ON, as a libFuzzer program. DEFINITIONS, LINK_OPTIONS and DEPENDS apply
# to both programs.
function(pf_add_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS;LABEL" "SOURCE;DEPS;DEFINITIONS;LINK_OPTIONS;DEPENDS" ${ARGN})
  if(PF_FUZZ)
    set(program ${name})
    add_executable(${program} ${A_SOURCE})
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  elseif(PF_BUILD_TESTS)
    set(program ${name}_replay)
    add_executable(${program} ${A_SOURCE} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(${program} PRIVATE pf_warnings)
    add_test(NAME ${name}.replay COMMAND ${program} ${A_CORPUS})
    set_tests_properties(${name}.replay PROPERTIES LABELS "${A_LABEL};fuzz" TIMEOUT 600)
  else()
    return()
  endif()
  target_link_libraries(${program} PRIVATE ${A_DEPS})
  if(A_DEFINITIONS)
    target_compile_definitions(${program} PRIVATE ${A_DEFINITIONS})
  endif()
  if(A_LINK_OPTIONS)
    target_link_options(${program} PRIVATE ${A_LINK_OPTIONS})
  endif()
  if(A_DEPENDS)
    add_dependencies(${program} ${A_DEPENDS})
  endif()
endfunction()
