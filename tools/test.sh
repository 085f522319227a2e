#!/usr/bin/env bash
# Builds and runs every test under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# stress-labelled tests in a ThreadSanitizer build of only what they link.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KZ_JOBS:-$(nproc)}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# The sanitizer's own record of dynamic TLS blocks (kept by intercepting __tls_get_addr) came to
# hold an entry that describes no live block, and the leak check at exit crashed reading the main
# thread's ("Tracer caught signal 11") in one slice of the game tests under CTest, every run. The
# leak check still scans every thread's stack and static TLS.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Each stage says how long it took, so that a slow CI run shows where its time went
# (tools/ci-time.sh collects these lines).
mark=$SECONDS
stage() { echo "test.sh: stage $1 $((SECONDS - mark)) s"; mark=$SECONDS; }
# Line tables (-g1) are all a sanitizer report needs, and full variable information cost a third
# of the optimised objects' compile time. Unity batches (cmake/Kz.cmake) halve the compile work of
# a whole build.

cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKZ_SANITIZE=address,undefined -DKZ_UNITY=ON
cmake --build "$root/build/asan" -j "$jobs"
stage asan-build
# A test takes one of the jobs' CPU slots, but for the recordings held to the wall clock, which
# mostly wait: they run beside the others, one job more (cmake/Kz.cmake's PACED).
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}]}]}\n' "$jobs" \
  >"$root/build/asan/cpus.json"
ctest --test-dir "$root/build/asan" -j "$((jobs + 1))" --resource-spec-file "$root/build/asan/cpus.json" \
  --output-on-failure
stage asan-tests

cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKZ_SANITIZE=thread -DKZ_STRESS_ONLY=ON -DKZ_UNITY=ON
cmake --build "$root/build/tsan" -j "$jobs" --target kz_stress_all
stage tsan-build
ctest --test-dir "$root/build/tsan" -j "$jobs" -L stress --output-on-failure
stage tsan-tests
