#!/usr/bin/env bash
# Times the README's test command the way CI runs it: in a fresh clone of the current commit,
# pinned to two cores with two jobs. The cold run starts from an empty compiler cache; the warm
# run then builds a second clone of the same commit, in another folder, with the cache the cold
# run left. Prints the time of each stage (set-up, ASan build, ASan tests, TSan build, TSan tests)
# of both runs.
#
#   tools/ci-time.sh [--cores LIST] [--warm-only] [--keep]
#
# --cores LIST   CPUs to pin to (taskset syntax, default 0,1); jobs follow their count
# --warm-only    skip the cold run: the warm run uses the usual compiler cache
# --keep         leave the clones and the cache in the work folder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=0,1
warm_only=0
keep=0
while (($#)); do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --warm-only) warm_only=1; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--cores LIST] [--warm-only] [--keep]" >&2; exit 2 ;;
  esac
done
jobs=$(taskset -c "$cores" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
trap 'if ((!keep)); then rm -rf "$work"; fi' EXIT
commit=$(git -C "$root" rev-parse HEAD)
if ((!warm_only)); then
  export CCACHE_DIR=$work/ccache
fi

# run NAME: clones the commit into $work/NAME and runs the test command there, pinned.
run() {
  local name=$1 dir=$work/$1 log=$work/$1.log start
  git clone -q --no-local "$root" "$dir"
  git -C "$dir" checkout -q "$commit"
  start=$SECONDS
  (cd "$dir" && taskset -c "$cores" env KZ_JOBS="$jobs" bash -c \
     'start=$SECONDS; ./tools/setup.sh; echo "test.sh: stage setup $((SECONDS - start)) s"; ./tools/test.sh') \
     >"$log" 2>&1 || { echo "ci-time: the $name run failed, see $log" >&2; keep=1; exit 1; }
  echo "$name run on CPUs $cores, $jobs jobs: $((SECONDS - start)) s"
  sed -n 's/^test.sh: stage /  /p' "$log"
  if command -v ccache >/dev/null; then
    ccache -s 2>/dev/null | grep -iE '^\s*(hits|misses|cache hit|cache miss)' | sed 's/^/  ccache: /' || true
  fi
}

echo "ci-time: commit $commit, work folder $work"
if ((!warm_only)); then
  ccache -z >/dev/null 2>&1 || true
  run cold
fi
ccache -z >/dev/null 2>&1 || true
run warm
