#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench) and runs every benchmark program, or those
# named, then prints one table of pairs and writes it to a file for comparing runs.
#
#   tools/bench.sh [--quick] [--repetitions N] [--time-limit SECONDS] [--no-build] [--out FILE]
#                  [PROGRAM...]
#
# A pair is one comment line in the benchmark's source, beside the two benchmarks:
#
#   // bench-pair: OURS vs PEER >= GOAL
#
# OURS and PEER are benchmark names as the program prints them, with or without /real_time,
# /manual_time, /min_time:..., /iterations:... and /repeats:..., which are dropped on both sides
# (e.g. BM_Memcpy/0, BM_SpinLock/threads:2). The ratio is PEER's median time per item over OURS's (items or
# bytes processed when both set them, else iterations): above 1, ours is faster. GOAL is the
# least ratio the pair is held to, a number or a fraction such as 1/1.2; without ">= GOAL"
# the pair is shown and held to nothing. Times are CPU times unless either side runs with
# UseRealTime() (or manual time): every pair where work runs on other threads (GL, tasks,
# asynchronous reads) must, so that their time counts. Programs made with kz_benchmark()
# are found through the build, with the sources their pairs are read from: new programs and
# pairs need no change here.
#
# --quick runs each benchmark once with a tiny minimum time, to see that nothing is broken.
# Each program gets --time-limit SECONDS (default 1800, KZ_BENCH_TIME_LIMIT; 0 for none): one
# still running then is ended (SIGTERM, then SIGKILL 30 s later) and reported, and the next runs.
# The exit status is 1 when a program fails or runs out of time, a benchmark reports an error or
# a pair names a benchmark its program does not have; goals that are not met are only reported.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
repetitions=5
quick=0
do_build=1
time_limit=${KZ_BENCH_TIME_LIMIT:-1800}
out=""
programs=()
while (($#)); do
  case "$1" in
    --quick) quick=1; repetitions=1 ;;
    --repetitions) shift; repetitions=${1:?--repetitions needs a count} ;;
    --time-limit) shift; time_limit=${1:?--time-limit needs seconds} ;;
    --no-build) do_build=0 ;;
    --out) shift; out=${1:?--out needs a file} ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "bench: unknown option $1" >&2; exit 2 ;;
    *) programs+=("$1") ;;
  esac
  shift
done
[[ "$repetitions" =~ ^[1-9][0-9]*$ ]] || { echo "bench: not a repetition count: $repetitions" >&2; exit 2; }
[[ "$time_limit" =~ ^[0-9]+$ ]] || { echo "bench: not a time limit in seconds: $time_limit" >&2; exit 2; }

if ((do_build)); then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_BENCH=ON -DKZ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${KZ_BENCH_JOBS:-$(nproc)}" ${programs[@]:+--target "${programs[@]}"}
fi

manifests="$build/bench-programs"
if ((${#programs[@]} == 0)); then
  for m in "$manifests"/*.txt; do [[ -e "$m" ]] && programs+=("$(basename "$m" .txt)"); done
fi
((${#programs[@]})) || { echo "bench: no benchmark programs in $build" >&2; exit 1; }

stamp=$(date +%Y%m%d-%H%M%S)
runs="$build/runs/$stamp"
mkdir -p "$runs"
[[ -n "$out" ]] || out="$build/bench-$stamp.txt"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export KZ_SOURCE_DIR=${KZ_SOURCE_DIR:-$root}

flags=(--benchmark_repetitions="$repetitions" --benchmark_out_format=json)
((repetitions > 1)) && flags+=(--benchmark_enable_random_interleaving=true)
((quick)) && flags+=(--benchmark_min_time=0.01)
for p in "${programs[@]}"; do
  manifest="$manifests/$p.txt"
  [[ -f "$manifest" ]] || { echo "bench: no benchmark program $p" >&2; echo 127 >"$runs/$p.status"; continue; }
  exe=$(head -n 1 "$manifest")
  echo "bench: $p" >&2
  status=0
  limit=()
  ((time_limit > 0)) && limit=(timeout --kill-after=30 "$time_limit")
  "${limit[@]}" "$exe" "${flags[@]}" --benchmark_out="$runs/$p.json" >"$runs/$p.log" 2>&1 || status=$?
  # timeout's own statuses: 124 when the limit ended the program, 137 when it had to kill it.
  if ((time_limit > 0)) && ((status == 124 || status == 137)); then
    echo "bench: $p still ran after $time_limit s; ended" >&2
    echo "limit" >"$runs/$p.status"
  else
    echo "$status" >"$runs/$p.status"
  fi
done

set +e
{
  echo "benchmarks of $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?') at $stamp," \
    "$repetitions repetition(s)$( ((quick)) && echo ', quick'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  ((quick)) && echo "quick run: it shows that every benchmark runs; its figures are no measurements"
  python3 - "$manifests" "$runs" "${programs[@]}" <<'PY'
import json, math, os, re, statistics, sys

manifests, runs, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
PAIR = re.compile(r'//\s*bench-pair:\s*(\S+)\s+vs\s+(\S+)(?:\s*>=\s*([0-9.]+(?:/[0-9.]+)?))?\s*$')
DROP = re.compile(r'^(real_time|manual_time|process_time|(min_time|min_warmup_time|iterations|repeats):.*)$')
UNIT = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}
problems = 0

def norm(name):
    return '/'.join(p for p in name.split('/') if not DROP.match(p))

def goal_of(text):
    if not text:
        return None
    a, _, b = text.partition('/')
    return float(a) / float(b) if b else float(a)

def show(seconds):
    for unit, scale in (('s', 1.0), ('ms', 1e-3), ('us', 1e-6), ('ns', 1e-9)):
        if seconds >= scale or unit == 'ns':
            return '%.3g %s' % (seconds / scale, unit)

rows = [('program', 'ours vs peer', 'ours', 'peer', 'ratio', 'goal', '')]
notes = []
for program in programs:
    status_file = os.path.join(runs, program + '.status')
    status = open(status_file).read().strip() if os.path.exists(status_file) else '127'
    if status == 'limit':
        problems += 1
        notes.append('%s: ended by the time limit (see %s)' %
                     (program, os.path.join(runs, program + '.log')))
    elif status != '0':
        problems += 1
        notes.append('%s: ended with status %s (see %s)' % (program, status, os.path.join(runs, program + '.log')))
    pairs = []
    manifest = os.path.join(manifests, program + '.txt')
    if os.path.exists(manifest):
        for source in open(manifest).read().split('\n')[1:]:
            if source and os.path.exists(source):
                for line in open(source, encoding='utf-8', errors='replace'):
                    m = PAIR.search(line)
                    if m:
                        pairs.append((norm(m.group(1)), norm(m.group(2)), goal_of(m.group(3))))
    results = {}
    try:
        benchmarks = json.load(open(os.path.join(runs, program + '.json'))).get('benchmarks', [])
    except (OSError, ValueError):
        benchmarks = []
    for b in benchmarks:
        if b.get('run_type', 'iteration') != 'iteration':
            continue
        r = results.setdefault(norm(b.get('run_name', b['name'])), {'runs': [], 'error': None, 'real': False})
        if b.get('error_occurred'):
            r['error'] = b.get('error_message', 'error')
            continue
        r['runs'].append(b)
        r['real'] = r['real'] or bool(re.search(r'/(real_time|manual_time)(/|$)', b.get('run_name', b['name'])))
    for name, r in sorted(results.items()):
        if r['error']:
            problems += 1
            notes.append('%s: %s failed: %s' % (program, name, r['error']))

    def medians(r, real, counter):
        # Median time per iteration, and per item of the counter (items or bytes).
        per_iteration, per_item = [], []
        for b in r['runs']:
            scale = UNIT.get(b.get('time_unit', 'ns'), 1e-9)
            t = b['real_time' if real else 'cpu_time'] * scale
            own = b['real_time' if r['real'] else 'cpu_time'] * scale
            per_iteration.append(t)
            amount = b.get(counter, 0.0) * own if counter else 1.0
            per_item.append(t / amount if amount > 0 else math.nan)
        return statistics.median(per_iteration), statistics.median(per_item)

    for ours, peer, goal in pairs:
        a, b = results.get(ours), results.get(peer)
        label = '%s vs %s' % (ours, peer)
        goal_text = '>= %.3g' % goal if goal is not None else '-'
        missing = [n for n, r in ((ours, a), (peer, b)) if r is None]
        if missing:
            problems += 1
            rows.append((program, label, '', '', '', goal_text, 'missing: ' + ', '.join(missing)))
            continue
        if a['error'] or b['error'] or not a['runs'] or not b['runs']:
            rows.append((program, label, '', '', '', goal_text, 'failed'))
            continue
        real = a['real'] or b['real']
        counter = None
        for c in ('items_per_second', 'bytes_per_second'):
            if all(c in x for x in a['runs'] + b['runs']):
                counter = c
                break
        ta, ia = medians(a, real, counter)
        tb, ib = medians(b, real, counter)
        ratio = ib / ia if ia > 0 else math.nan
        verdict = '' if goal is None else ('met' if ratio >= goal else 'NOT MET')
        rows.append((program, label + (' (wall)' if real else ''), show(ta), show(tb), '%.3f' % ratio, goal_text, verdict))

widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for i, r in enumerate(rows):
    print('  '.join(c.ljust(w) if k < 2 or k == 6 else c.rjust(w) for k, (c, w) in enumerate(zip(r, widths))).rstrip())
    if i == 0:
        print('  '.join('-' * w for w in widths))
print('ours, peer: median time per iteration (wall-clock where marked, else CPU); ratio: peer over ours per item, above 1 = ours faster')
for n in notes:
    print('problem: ' + n)
sys.exit(1 if problems else 0)
PY
} | tee "$out"
status=${PIPESTATUS[0]}
set -e
echo "bench: table written to $out; program output in $runs" >&2
exit "$status"
