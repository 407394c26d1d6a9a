# The one source that names the build folder (tests/build_tree.h), for the
# tests and benchmarks that name files of the build or of the source tree.
configure_file(${CMAKE_SOURCE_DIR}/tests/build_tree.cpp.in
               ${CMAKE_BINARY_DIR}/qv_build_tree.cpp @ONLY)
add_library(qv_build_tree STATIC EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/qv_build_tree.cpp)

# qv_path_definitions(TARGET NAME=PATH ...): TARGET is compiled with each NAME
# standing for the absolute PATH (a file or folder of this build, a
# generator expression such as $<TARGET_FILE:...> too, or of the source tree)
# as a `const char*`. The compile line names PATH only from the build folder,
# so objects are the same in every clone at every path and the compiler cache
# serves one clone's objects to another (tests/build_tree.h).
function(qv_path_definitions target)
  set(definitions "")
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" at)
    if(at LESS 1)
      message(FATAL_ERROR "qv_path_definitions: ${entry} is not NAME=PATH")
    endif()
    string(SUBSTRING "${entry}" 0 ${at} name)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${entry}" ${from} -1 path)
    list(APPEND definitions
         "${name}=::tests::InBuildTree(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${definitions})
  target_link_libraries(${target} PRIVATE qv_build_tree)
endfunction()

# qv_library(NAME SOURCES ... [DEPS ...]): a static library of one folder.
# The Clang build compiles of it only what cmake/QvFuzzSources.cmake names;
# the whole list of its sources stays in its property QV_SOURCES.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(all "")
  set(kept "")
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND all ${path})
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               OUTPUT_VARIABLE relative)
    if(relative IN_LIST QV_FUZZ_SOURCES_${name})
      list(APPEND kept ${source})
    endif()
  endforeach()
  if(QV_FUZZ AND DEFINED QV_FUZZ_SOURCES_${name})
    foreach(listed IN LISTS QV_FUZZ_SOURCES_${name})
      if(NOT ${CMAKE_CURRENT_SOURCE_DIR}/${listed} IN_LIST all)
        message(FATAL_ERROR "cmake/QvFuzzSources.cmake: ${listed} is no source of ${name}")
      endif()
    endforeach()
    if(NOT kept)
      set(kept ${QV_FUZZ_EMPTY_SOURCE})
    endif()
    add_library(${name} STATIC ${kept})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES QV_SOURCES "${all}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qv_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT VAR=VALUE ...]):
# a GoogleTest binary run by CTest,
# one CTest case per test. Tests run from a scratch folder of their own.
function(qv_test name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                           ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  qv_path_definitions(${name} QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}
                      QV_APP_DIR=${QV_APP_DIR} QV_BINARY_DIR=${CMAKE_BINARY_DIR})
  # The whole-suite tests (label e2e) are among the longest and come last in
  # the list: ctest starts them first, so that none runs alone at the end of
  # a run that has no timings of its own yet.
  set(cost 0)
  if("e2e" IN_LIST ARG_LABELS)
    set(cost 100)
  endif()
  # An empty value would shift the pairs of names and values that follow it.
  set(properties TIMEOUT 300 COST ${cost})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES ${properties})
endfunction()

# qv_benchmark(NAME SOURCES ... [DEPS ...]): a Google Benchmark binary (never a test).
function(qv_benchmark name)
  if(NOT QV_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                           ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark
                                        benchmark::benchmark_main)
endfunction()

# qv_fuzz(NAME SOURCES ... [DEPS ...]): a libFuzzer target, built only in the
# Clang fuzz build (QV_FUZZ). Its seed inputs live in the tree beside it, in
# fuzz_corpus/NAME/; a CTest case fuzzes for QV_FUZZ_SECONDS and fails on any
# crash, leak or sanitizer report. What it finds on the way is kept in the
# build folder (corpus/NAME/), a crashing input in artifacts/.
function(qv_fuzz name)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                           ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QV_CLANG_CHECK_TARGETS ${name})

  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "${name}: no seed corpus in ${seeds}")
  endif()
  set(found ${CMAKE_BINARY_DIR}/fuzz/corpus/${name})
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz/artifacts)
  file(MAKE_DIRECTORY ${found} ${artifacts})
  # New inputs go to the first folder; the seeds are only read.
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${QV_FUZZ_SECONDS} -timeout=10
                   -artifact_prefix=${artifacts}/${name}-
                   ${found} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz
                       TIMEOUT ${QV_FUZZ_TIMEOUT})
endfunction()

# qv_thread_safety_check(TARGET ...): libraries whose lock rules are written
# as annotations; the Clang build checks all their sources with
# -Wthread-safety as errors. The analysis is Clang's semantic one, so the
# check stops there (-fsyntax-only): no sanitizers, no code, no link. A
# library joins by being named here.
function(qv_thread_safety_check)
  if(NOT QV_FUZZ)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    set(check ${target}_thread_safety)
    get_target_property(sources ${target} QV_SOURCES)
    add_library(${check} OBJECT ${sources})
    # The target's own flags, not the directory's sanitizers and coverage.
    set_target_properties(${check} PROPERTIES COMPILE_OPTIONS
        "-Wall;-Wextra;-fsyntax-only;-Wthread-safety;-Werror=thread-safety")
    target_compile_definitions(${check} PRIVATE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${check} PRIVATE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    get_target_property(deps ${target} LINK_LIBRARIES)
    target_link_libraries(${check} PRIVATE ${deps})
    set_property(GLOBAL APPEND PROPERTY QV_CLANG_CHECK_TARGETS ${check})
  endforeach()
endfunction()

# qv_built_targets(OUT NAME ...): OUT is the NAMEs this build has as targets
# (QV_ONLY or an option may leave some out).
function(qv_built_targets out)
  set(built "")
  foreach(name IN LISTS ARGN)
    if(TARGET ${name})
      list(APPEND built ${name})
    endif()
  endforeach()
  set(${out} ${built} PARENT_SCOPE)
endfunction()

# qv_depend_on_built(TARGET DEP ...): TARGET is built after each DEP this
# build has.
function(qv_depend_on_built target)
  qv_built_targets(built ${ARGN})
  if(built)
    add_dependencies(${target} ${built})
  endif()
endfunction()
