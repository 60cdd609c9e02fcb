#!/usr/bin/env bash
# fuzz.sh ended by Ctrl-C while its targets run: the script ends, and so does
# every target it started (each a process group with its -fork workers).
# Needs the fuzz builds (scripts/fuzz.sh makes them).
set -uo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d /tmp/qzfuzzstop.XXXXXX)
script=""
cleanup() {
  [ -z "$script" ] || kill -KILL "$script" 2>/dev/null
  for f in "$tmp"/work/*/*/pid; do
    [ -f "$f" ] && kill -KILL -- "-$(cat "$f")" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# A shell started in the background ignores SIGINT unless told otherwise, as
# a terminal's would not.
env --default-signal=INT QZ_FUZZ_WORK="$tmp/work" QZ_JOBS=4 bash scripts/fuzz.sh 300 > "$tmp/out" 2>&1 &
script=$!
# Until the first target (the slowest, with several workers) runs with its
# workers; the builds before it are fresh when the fuzz step ran first.
n=0
for _ in $(seq 1 3000); do
  for f in "$tmp"/work/*/*/pid; do
    [ -f "$f" ] && n=$(pgrep -c -g "$(cat "$f")")
  done
  [ "$n" -ge 3 ] && break
  kill -0 "$script" 2>/dev/null || { echo "fuzz.sh ended by itself"; cat "$tmp/out"; exit 1; }
  sleep 0.2
done
[ "$n" -ge 3 ] || { echo "fuzz.sh started no target with workers"; cat "$tmp/out"; exit 1; }
groups=()
for f in "$tmp"/work/*/*/pid; do groups+=("$(cat "$f")"); done

kill -INT "$script"
for _ in $(seq 1 150); do
  kill -0 "$script" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$script" 2>/dev/null; then
  echo "fuzz.sh still runs 30 s after SIGINT"
  exit 1
fi
wait "$script"
rc=$?
script=""
left=""
for g in "${groups[@]}"; do
  kill -0 -- "-$g" 2>/dev/null && left+=" $g"
done
if [ -n "$left" ]; then
  echo "processes of the targets' groups$left still run after fuzz.sh ended"
  exit 1
fi
if [ $rc -ne 130 ]; then
  echo "fuzz.sh exited $rc, not 130 (ended by SIGINT)"
  exit 1
fi
echo "fuzz.sh ended its running targets (${#groups[@]}, with their workers) and itself on SIGINT"
