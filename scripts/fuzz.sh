#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 600), from its committed seed
# corpus, several targets at a time (QZ_JOBS processes; with more processes
# than targets, each target gets several workers). Prints one line per
# target with its executions, executions per second and coverage, and exits
# non-zero when any target finds an input that crashes, hangs or breaks a
# check; the input is kept under build/fuzz-work/.
#   fuzz.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
jobs=${QZ_JOBS:-$(nproc)}
bash scripts/setup.sh || exit 1

# The decoders run in both builds; the collectors, which send records with
# pointers, in the 32-bit one.
variants=(fuzz fuzz-i386)
mkdir -p build
for v in "${variants[@]}"; do
  if ! bash scripts/build.sh "$v" --target qz_fuzzers > "build/$v.build.log" 2>&1; then
    tail -n 40 "build/$v.build.log"
    echo "FAIL build $v"
    exit 1
  fi
done

work=build/fuzz-work
rm -rf "$work"
runs=()
for v in "${variants[@]}"; do
  for bin in build/$v/fuzzers/fuzz_*; do
    [ -x "$bin" ] && runs+=("$v:$(basename "$bin")")
  done
done
count=${#runs[@]}
workers=$(( jobs / count ))
[ "$workers" -lt 1 ] && workers=1

run_one() {
  local v=${1%%:*} t=${1#*:}
  local dir=$work/$v/$t
  mkdir -p "$dir/corpus"
  local opts=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/")
  [ "$workers" -gt 1 ] && opts+=(-fork="$workers")
  "build/$v/fuzzers/$t" "${opts[@]}" "$dir/corpus" "fuzz/corpus/$t" > "$dir/log" 2>&1
  echo $? > "$dir/rc"
}

# At most `jobs` processes at once.
running=0
for r in "${runs[@]}"; do
  run_one "$r" &
  running=$((running + workers))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - workers))
  fi
done
wait

status=0
for r in "${runs[@]}"; do
  v=${r%%:*} t=${r#*:}
  dir=$work/$v/$t
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  # The last status line: "#N ... cov: C ft: F corp: K/.. exec/s: E ...".
  line=$(grep -E '^#[0-9]+' "$dir/log" | tail -n 1)
  execs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$line")
  cov=$(grep -oE 'cov: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  ft=$(grep -oE 'ft: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  corp=$(grep -oE 'corp: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  eps=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$dir/log" | grep -oE '[0-9]+$' | tail -n 1)
  [ -z "$eps" ] && eps=$(grep -oE 'exec/s: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  summary="$t ($v): ${execs:-0} runs, ${eps:-0} exec/s, cov ${cov:-0}, ft ${ft:-0}, corpus ${corp:-0}"
  if [ "$rc" -eq 0 ]; then
    echo "PASS $summary"
  else
    status=1
    echo "FAIL $summary"
    grep -E "ERROR:|SUMMARY:|qzfuzz:|runtime error|Test unit written" "$dir/log" | head -n 8 | sed 's/^/    /'
  fi
done
exit $status
