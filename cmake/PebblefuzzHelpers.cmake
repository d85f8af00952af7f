# Shared build settings and helpers for every folder.

add_library(pf_warnings INTERFACE)
target_compile_options(pf_warnings INTERFACE -Wall -Wextra)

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

# pf_add_library(NAME SOURCES ... DEPS ...): one static library of a folder.
function(pf_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE pf_warnings)
endfunction()

# pf_add_gtest(NAME LABEL label SOURCES ... DEPS ... [ENV ...] [QT] [LOCALE_RUN] [PROPERTIES ...])
# Builds one GoogleTest program and registers each of its tests with ctest under LABEL.
# QT runs it on the offscreen platform; LOCALE_RUN also runs the whole program once under a
# comma-decimal locale (de_DE.UTF-8), to prove that number text ignores the locale.
function(pf_add_gtest name)
  cmake_parse_arguments(A "QT;LOCALE_RUN" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock pf_qt_test_main pf_warnings)
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock pf_test_main pf_warnings)
  endif()
  set(env ${A_ENV})
  if(A_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # An empty value would vanish from the list and the property after it would take its place
  # (ENVIRONMENT would swallow the word TIMEOUT), so ENVIRONMENT is named only when there is one.
  set(props LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT})
  if(env)
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} ${A_PROPERTIES})
  if(A_LOCALE_RUN)
    add_test(NAME ${name}.de_DE COMMAND ${name})
    set_tests_properties(${name}.de_DE PROPERTIES
      LABELS "${A_LABEL};locale" ENVIRONMENT "LC_ALL=de_DE.UTF-8;${env}" TIMEOUT ${A_TIMEOUT})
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
