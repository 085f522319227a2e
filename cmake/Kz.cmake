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
# GCC 12's optimiser reports overlapping copies inside std::string's own concatenation
# (`"a" + std::string(...)`) once it inlines it at -O2 and above (GCC bug 105651): every such
# report in the optimised builds came from the standard library's copy, none from our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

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

# Unity (jumbo) builds: the sources of each library and test executable are compiled in batches
# of up to KZ_UNITY_BATCH files (of one folder first; a source that fits none of those joins the
# target's other leftovers), one compiler run per batch. A test source spent most
# of its time reading the same headers (GoogleTest, the standard library, the engine's) and
# emitting the same inline functions again; a batch does that once. tools/unity_batches.py forms
# the batches at configure time so that no source's meaning can change: sources that could see
# each other's names, using-directives, macros or headers are kept apart, so nobody renames
# anything or keeps a list (`tools/unity_batches.py --explain` says why two files are apart).
# A source with compile properties of its own (COMPILE_DEFINITIONS, COMPILE_OPTIONS, ...) or
# SKIP_UNITY_BUILD_INCLUSION is compiled alone. The batches are formed when CMake configures,
# which tools/test.sh always does, with -DKZ_UNITY=ON. It is off by default: while one file is
# edited, compiling it alone rebuilds quicker than its batch.
option(KZ_UNITY "Compile libraries and tests in batches of sources (unity build)" OFF)
set(KZ_UNITY_BATCH 8 CACHE STRING "Most sources in one unity batch")
if(KZ_UNITY)
  find_program(KZ_UNITY_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT KZ_UNITY_PYTHON)
    find_program(KZ_UNITY_PYTHON python3 REQUIRED)
  endif()
endif()

function(kz_unity target)
  if(NOT KZ_UNITY)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KZ_UNITY_TARGETS ${target})
  get_property(deferred GLOBAL PROPERTY KZ_UNITY_DEFERRED)
  if(NOT deferred)
    # One scan for all targets, once every CMakeLists.txt (and its source properties) is read.
    set_property(GLOBAL PROPERTY KZ_UNITY_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kz_unity_batches)
  endif()
endfunction()

function(kz_unity_batches)
  get_property(targets GLOBAL PROPERTY KZ_UNITY_TARGETS)
  set(dir ${PROJECT_BINARY_DIR}/unity)
  set(spec "")
  foreach(target ${targets})
    get_target_property(srcs ${target} SOURCES)
    get_target_property(tdir ${target} SOURCE_DIR)
    set(list)
    foreach(src ${srcs})
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${tdir})
      set(skip OFF)
      foreach(p SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(own ${src} TARGET_DIRECTORY ${target} ${p})
        if(own)
          set(skip ON)
        endif()
      endforeach()
      if(NOT skip)
        list(APPEND list ${src})
      endif()
    endforeach()
    string(APPEND spec "${target}|${dir}/${target}|${list}\n")
  endforeach()
  file(WRITE ${dir}/targets.txt "${spec}")
  execute_process(
    COMMAND ${KZ_UNITY_PYTHON} ${PROJECT_SOURCE_DIR}/tools/unity_batches.py --root ${PROJECT_SOURCE_DIR}
      --headers lib --headers sources --headers tests --headers tools --batch ${KZ_UNITY_BATCH}
      --targets ${dir}/targets.txt --out ${dir}/batches.txt
    RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "tools/unity_batches.py failed (${rc}); -DKZ_UNITY=OFF builds without batches")
  endif()
  # An edit can make two sources of one batch unfit to share it. Every build checks the batches
  # again once a source or header changed, and stops before compiling stale ones.
  set(scanned)
  foreach(root lib sources tests tools)
    file(GLOB_RECURSE found ${PROJECT_SOURCE_DIR}/${root}/*.cpp ${PROJECT_SOURCE_DIR}/${root}/*.h
      ${PROJECT_SOURCE_DIR}/${root}/*.hpp)
    list(APPEND scanned ${found})
  endforeach()
  add_custom_command(OUTPUT ${dir}/checked.stamp
    COMMAND ${KZ_UNITY_PYTHON} ${PROJECT_SOURCE_DIR}/tools/unity_batches.py --root ${PROJECT_SOURCE_DIR}
      --headers lib --headers sources --headers tests --headers tools --batch ${KZ_UNITY_BATCH}
      --targets ${dir}/targets.txt --out ${dir}/batches.txt --check ${dir}/checked.stamp
    DEPENDS ${scanned} ${PROJECT_SOURCE_DIR}/tools/unity_batches.py
    COMMENT "Checking the unity batches")
  add_custom_target(kz_unity_check DEPENDS ${dir}/checked.stamp)
  foreach(target ${targets})
    add_dependencies(${target} kz_unity_check)
  endforeach()
  file(STRINGS ${dir}/batches.txt lines)
  set(target "")
  foreach(line ${lines})
    if(line MATCHES "^B\\|([^|]+)\\|(.+)$")
      set(target ${CMAKE_MATCH_1})
      set(batch ${CMAKE_MATCH_2})
      target_sources(${target} PRIVATE ${batch})
      # The batch finds its sources from the checkout's root, searched last so that no include
      # of the sources themselves resolves differently. GCC takes a class defined in an included
      # source whose base lies in an unnamed namespace (every fixture of TEST_F) for one defined
      # in a header, which it warns about; in a batch that is expected.
      set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES
        COMPILE_OPTIONS "-idirafter;${PROJECT_SOURCE_DIR};-Wno-subobject-linkage")
    elseif(line MATCHES "^S\\|(.+)$")
      set_source_files_properties(${CMAKE_MATCH_1} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endforeach()
endfunction()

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
  kz_unity(${name})
  target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# kz_gtest(<name> DIR <dir> [DEPS <target>...] [SHARDS n] [COST seconds] [PACED filter] [STRESS])
# One test executable built from the *_test.cpp files below DIR (or *_stress_test.cpp with
# STRESS), run by CTest in SHARDS parallel slices. COST is a slice's rough time on two cores:
# CTest starts the costliest first where it has no times of an earlier run (a fresh clone, as in
# CI), so that the long slices do not come last and leave one job running alone at the end.
# Every test takes one slot of the "cpus" resource, of which tools/test.sh gives CTest a slot per
# job. The tests the PACED gtest filter names keep to the wall clock (recordings held to their
# frame rate) and mostly wait: they run in one test of their own, <name>.paced, which takes no
# slot, so that CTest runs it beside the jobs' tests; the slices leave them out.
# Stress tests each run in a process of their own, carry the "stress" label and are the only ones
# defined when KZ_STRESS_ONLY is set (the ThreadSanitizer build).
function(kz_gtest name)
  cmake_parse_arguments(A "STRESS" "DIR;SHARDS;TIMEOUT;COST;PACED" "DEPS" ${ARGN})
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
  kz_unity(${name})
  target_link_libraries(${name} PRIVATE kz_testsupport ${A_DEPS})
  # Built-in renderers come from the default effect library the build writes.
  add_dependencies(${name} default_effects)
  # The checkout's path reaches the tests at run time (KZ_SOURCE_DIR, kztest::sourceDir), never
  # on their compile lines: a line that names the checkout differs in every clone, and in CI's
  # fresh clone the compiler cache then had to run the preprocessor over every test source to
  # find it (or missed it outright where the source used the path).
  if(KZ_SANITIZE)
    # Test sources are mostly expanded test macros: optimising them under the sanitizers took
    # a third of the checked builds' time and bought the tests nothing. The code under test
    # keeps the build's optimisation.
    target_compile_options(${name} PRIVATE -O0)
    if(KZ_SANITIZE MATCHES "undefined")
      # The pointer checks (null, alignment, object size, pointer overflow) cost a test source a
      # third of its compile time, and in a test's own code AddressSanitizer already stops the
      # accesses they would report. The code under test keeps every check, and the tests keep
      # the arithmetic, bounds, enum, bool, return and dynamic-type checks.
      target_compile_options(${name} PRIVATE
        -fno-sanitize=alignment,null,object-size,pointer-overflow)
    endif()
  endif()
  if(A_STRESS)
    # Each stress test runs in a process of its own: a test that watches a process-wide table
    # being built for the first time must not depend on which tests ran before it, and the
    # tests of a slow ThreadSanitizer build run side by side. Discovered tests take a single
    # environment entry (a list would be split apart on its way through the discovery script).
    # Listing a sanitized binary's tests starts the whole process: on a loaded machine that took
    # longer than the default 5 s and stopped the run before any test.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${name}."
      PROPERTIES LABELS stress TIMEOUT ${A_TIMEOUT} ENVIRONMENT "KZ_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      RESOURCE_GROUPS "cpus:1")
    if(NOT TARGET kz_stress_all)
      add_custom_target(kz_stress_all)
    endif()
    add_dependencies(kz_stress_all ${name})
    return()
  endif()
  set(env "KZ_SOURCE_DIR=${PROJECT_SOURCE_DIR};KZ_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(A_PACED)
    add_test(NAME ${name}.paced COMMAND ${name})
    # Started first: it runs beside everything else.
    set_tests_properties(${name}.paced PROPERTIES ENVIRONMENT "GTEST_FILTER=${A_PACED};${env}"
      TIMEOUT ${A_TIMEOUT} LABELS paced COST 1000)
    set(env "GTEST_FILTER=-${A_PACED};${env}")
  endif()
  math(EXPR last "${A_SHARDS} - 1")
  foreach(i RANGE ${last})
    set(tname ${name})
    if(A_SHARDS GREATER 1)
      set(tname ${name}.${i})
    endif()
    add_test(NAME ${tname} COMMAND ${name})
    set_tests_properties(${tname} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i};${env}"
      TIMEOUT ${A_TIMEOUT} RESOURCE_GROUPS "cpus:1")
    if(A_COST)
      set_tests_properties(${tname} PROPERTIES COST ${A_COST})
    endif()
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
