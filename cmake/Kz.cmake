# Shared build settings and the helpers every library, test and benchmark folder uses.
# Sources are globbed so that parallel work on one library does not fight over file lists.

include(GoogleTest)

find_program(KZ_CCACHE ccache)
if(KZ_CCACHE)
  # CI builds a fresh clone in a folder of its own: the cache keys on paths relative to the
  # checkout (and not on the working folder), so a clone of a commit built elsewhere compiles
  # nothing again. The size holds the ASan, TSan and Release configurations together.
  set(KZ_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=6G CCACHE_SLOPPINESS=pch_defines,time_macros
      ${KZ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KZ_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KZ_CCACHE_LAUNCHER})
endif()
# Neither debug information nor __FILE__ carries the checkout's absolute path, so objects are
# the same in every clone (and cache hits stay valid there).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# mold links the large sanitizer-built test executables in a fraction of GNU ld's time; links are
# never cached, so every build, cold or warm, pays them.
find_program(KZ_MOLD mold)
if(KZ_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -fno-strict-aliasing)

if(KZ_SANITIZE)
  add_compile_options(-fsanitize=${KZ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KZ_SANITIZE})
  if(KZ_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_compile_definitions(KZ_SANITIZED=1)
  if(KZ_SANITIZE MATCHES "thread")
    add_compile_definitions(KZ_TSAN=1)
  endif()
endif()

# kz_library(<name> DIRS <dir>... [PUBLIC_INCLUDE <dir>...] [DEPS <target>...] [PRIVATE_DEPS <target>...])
# A static library of every .cpp/.c below the given folders.
function(kz_library name)
  cmake_parse_arguments(A "" "" "DIRS;PUBLIC_INCLUDE;DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  foreach(pattern ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# kz_gtest(<name> DIR <dir> [DEPS <target>...] [SHARDS n] [STRESS])
# One test executable built from the *_test.cpp files below DIR (or *_stress_test.cpp with
# STRESS), run by CTest in SHARDS parallel slices. Stress tests each run in a process of their
# own, carry the "stress" label and are the only ones defined when KZ_STRESS_ONLY is set (the
# ThreadSanitizer build).
function(kz_gtest name)
  cmake_parse_arguments(A "STRESS" "DIR;SHARDS;TIMEOUT" "DEPS" ${ARGN})
  if(KZ_STRESS_ONLY AND NOT A_STRESS)
    return()
  endif()
  if(A_STRESS)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*_stress_test.cpp)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*_test.cpp)
    list(FILTER srcs EXCLUDE REGEX "_stress_test\\.cpp$")
  endif()
  if(NOT srcs)
    return()
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE kz_testsupport ${A_DEPS})
  # Built-in renderers come from the default effect library the build writes.
  add_dependencies(${name} default_effects)
  target_compile_definitions(${name} PRIVATE KZ_BUILT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(KZ_SANITIZE)
    # Test sources are mostly expanded test macros: optimising them under the sanitizers took
    # a third of the checked builds' time and bought the tests nothing. The code under test
    # keeps the build's optimisation.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(A_STRESS)
    # Each stress test runs in a process of its own: a test that watches a process-wide table
    # being built for the first time must not depend on which tests ran before it, and the
    # tests of a slow ThreadSanitizer build run side by side. Discovered tests take a single
    # environment entry (a list would be split apart on its way through the discovery script).
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
      PROPERTIES LABELS stress TIMEOUT ${A_TIMEOUT} ENVIRONMENT "KZ_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(NOT TARGET kz_stress_all)
      add_custom_target(kz_stress_all)
    endif()
    add_dependencies(kz_stress_all ${name})
    return()
  endif()
  set(env "KZ_SOURCE_DIR=${PROJECT_SOURCE_DIR};KZ_BINARY_DIR=${PROJECT_BINARY_DIR}")
  math(EXPR last "${A_SHARDS} - 1")
  foreach(i RANGE ${last})
    set(tname ${name})
    if(A_SHARDS GREATER 1)
      set(tname ${name}.${i})
    endif()
    add_test(NAME ${tname} COMMAND ${name})
    set_tests_properties(${tname} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i};${env}"
      TIMEOUT ${A_TIMEOUT})
  endforeach()
endfunction()

# kz_benchmark(<name> SOURCES <file>... [DEPS <target>...])
# Each program is listed in <build>/bench-programs/<name>.txt (its executable, then its
# sources), where tools/bench.sh finds it and the pairs written in its sources.
function(kz_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  # The engine's built-in materials come from the generated default effect library: a benchmark
  # built alone would otherwise draw with the pink placeholder.
  add_dependencies(${name} default_effects)
  target_compile_definitions(${name} PRIVATE KZ_BUILT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(listing "$<TARGET_FILE:${name}>\n")
  foreach(source ${A_SOURCES})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(APPEND listing "${path}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench-programs/${name}.txt CONTENT "${listing}")
endfunction()
