#!/usr/bin/env bash
# Builds the program in Release and runs it on the bundled data (data/ unless given). Without a
# display the program runs headless for a bounded number of frames, writes its first frame as a PNG
# (the path is printed) and exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_TESTS=OFF
cmake --build "$root/build/release" -j "$(nproc)" --target varkon
exec "$root/build/release/varkon" "$@"
