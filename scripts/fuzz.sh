#!/usr/bin/env bash
# Runs every fuzz target from its committed seed corpus until it has run
# QZ_FUZZ_RUNS inputs (default 10 million) or SECONDS have passed (default
# 600), several targets at a time on QZ_JOBS processes: the slowest targets
# start first, the heaviest with several workers; a target that is done
# frees its processes for the next. Prints one line per target with its executions,
# executions per second, coverage, features and corpus, and exits non-zero
# when any target finds an input that crashes, hangs or breaks a check; the
# input is kept under build/fuzz-work/.
# With QZ_FUZZ_UNTIL (a time in seconds since the epoch) no target runs past
# that time; QZ_FUZZ_WORK names another work directory (each target's
# process id is in its directory's "pid"). Ctrl-C (or SIGTERM, SIGHUP) ends
# every target still running, with its workers, and then the script.
#   fuzz.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
max_runs=${QZ_FUZZ_RUNS:-10000000}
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

work=${QZ_FUZZ_WORK:-build/fuzz-work}
rm -rf "$work"

# Workers per target: each input of the heavier collector targets runs
# whole collections through the simulator; the topology walks follow long
# chains of nodes.
weight_of() {
  case "$1" in
    fuzz-i386:fuzz_collect_drives|fuzz-i386:fuzz_collect_volumes) echo 3 ;;
    fuzz-i386:fuzz_collect_enclosures|fuzz-i386:fuzz_collect_topology) echo 2 ;;
    *:fuzz_topology_walk|*:fuzz_decode_topology) echo 2 ;;
    *) echo 1 ;;
  esac
}

# The longest first (by their executions per second), so that the quick
# ones fill in behind them; then the others.
first=(fuzz-i386:fuzz_collect_volumes fuzz-i386:fuzz_collect_drives fuzz-i386:fuzz_collect_enclosures
       fuzz-i386:fuzz_collect_topology fuzz-i386:fuzz_topology_walk fuzz-i386:fuzz_decode_topology
       fuzz:fuzz_topology_walk fuzz:fuzz_decode_topology fuzz-i386:fuzz_collect_controllers
       fuzz-i386:fuzz_decode_config fuzz:fuzz_decode_config)
runs=()
for r in "${first[@]}"; do
  [ -x "build/${r%%:*}/fuzzers/${r#*:}" ] && runs+=("$r")
done
for v in fuzz-i386 fuzz; do
  for bin in build/$v/fuzzers/fuzz_*; do
    [ -x "$bin" ] || continue
    r="$v:$(basename "$bin")"
    [[ " ${first[*]} " == *" $r "* ]] || runs+=("$r")
  done
done

run_one() {
  local v=${1%%:*} t=${1#*:} workers=$2
  local dir=$work/$v/$t
  mkdir -p "$dir/corpus"
  # Inputs that run long get less of the fuzzer's time than quick ones, so
  # that inputs with thousands of objects do not take over the run.
  local budget=$seconds
  if [ -n "${QZ_FUZZ_UNTIL:-}" ]; then
    local left=$((QZ_FUZZ_UNTIL - $(date +%s)))
    [ "$left" -lt "$budget" ] && budget=$left
    [ "$budget" -lt 1 ] && budget=1
  fi
  local opts=(-max_total_time="$budget" -runs="$max_runs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -entropic_scale_per_exec_time=1 -artifact_prefix="$dir/")
  [ "$workers" -gt 1 ] && opts+=(-fork="$workers")
  local start=$SECONDS
  # The target in a process group of its own, so that it ends with its
  # -fork workers; told to stop (TERM from the script), this ends that group.
  local fpid="" stopping=""
  trap 'stopping=1; [ -z "$fpid" ] || { kill -TERM -- "-$fpid" "$fpid"; } 2>/dev/null' TERM
  setsid "build/$v/fuzzers/$t" "${opts[@]}" "$dir/corpus" "fuzz/corpus/$t" > "$dir/log" 2>&1 &
  fpid=$!
  echo "$fpid" > "$dir/pid"
  [ -z "$stopping" ] || { kill -TERM -- "-$fpid" "$fpid"; } 2>/dev/null
  local rc
  wait "$fpid"
  rc=$?
  # A wait cut short by the trap: the target is still ending.
  while kill -0 "$fpid" 2>/dev/null; do
    wait "$fpid"
    rc=$?
  done
  # Workers may outlive the target for a moment; none outlives the script.
  for _ in $(seq 1 50); do
    kill -0 -- "-$fpid" 2>/dev/null || break
    sleep 0.2
  done
  kill -KILL -- "-$fpid" 2>/dev/null
  echo $rc > "$dir/rc"
  echo $((SECONDS - start)) > "$dir/seconds"
}

# At most `jobs` processes at once: a pool of slots, each target taking as
# many as it has workers.
declare -A held
free=$jobs
stop_all() {
  trap '' INT TERM HUP
  for pid in "${!held[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  wait
  echo "fuzz.sh: stopped by SIG$1; every target still running was ended" >&2
  # Ends by the signal, so that a calling shell stops too.
  trap - "$1"
  kill -"$1" $$
}
for sig in INT TERM HUP; do
  trap "stop_all $sig" $sig
done
for r in "${runs[@]}"; do
  want=$(weight_of "$r")
  [ "$want" -gt "$jobs" ] && want=$jobs
  while [ "$free" -lt "$want" ]; do
    wait -n
    for pid in "${!held[@]}"; do
      if ! kill -0 "$pid" 2>/dev/null; then
        free=$((free + held[$pid]))
        unset "held[$pid]"
      fi
    done
  done
  run_one "$r" "$want" &
  held[$!]=$want
  free=$((free - want))
done
wait

status=0
for r in "${runs[@]}"; do
  v=${r%%:*} t=${r#*:}
  dir=$work/$v/$t
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  # The last status line: "#N ... cov: C ft: F corp: K/.. exec/s: E ...".
  # (with several workers: "#N: cov: C ft: F corp: K exec/s E ...").
  line=$(grep -E '^#[0-9]+' "$dir/log" | tail -n 1)
  execs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$line")
  cov=$(grep -oE 'cov: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  ft=$(grep -oE 'ft: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  corp=$(grep -oE 'corp: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  took=$(cat "$dir/seconds" 2>/dev/null || echo 0)
  # Over the whole run, all workers together.
  eps=$(( took > 0 ? ${execs:-0} / took : 0 ))
  summary="$t ($v): ${execs:-0} runs in ${took} s, ${eps:-0} exec/s, cov ${cov:-0}, ft ${ft:-0}, corpus ${corp:-0}"
  if [ "$rc" -eq 0 ]; then
    echo "PASS $summary"
  else
    status=1
    echo "FAIL $summary"
    grep -E "ERROR:|SUMMARY:|qzfuzz:|runtime error|Test unit written" "$dir/log" | head -n 8 | sed 's/^/    /'
  fi
done
exit $status
