#!/usr/bin/env bash
# Builds every variant and runs every test: x86_64, i386, and x86_64 under
# AddressSanitizer + UndefinedBehaviorSanitizer; the thread tests also under
# ThreadSanitizer. Ends with one line: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

jobs=${QZ_JOBS:-$(nproc)}
passed=0
failed=0
status=0

run_variant() {
  local variant=$1; shift
  echo "=== $variant: build"
  if ! bash scripts/build.sh "$variant" > "build/$variant.build.log" 2>&1; then
    tail -n 40 "build/$variant.build.log"
    echo "=== $variant: build FAILED"
    failed=$((failed + 1)); status=1
    return
  fi
  echo "=== $variant: test"
  local out="build/$variant.test.log"
  ( cd "build/$variant" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@" ) > "$out" 2>&1
  local rc=$?
  grep -E "tests passed|No tests were found|\*\*\*Failed|\*\*\*Timeout|Exception|Not Run" "$out" | tail -n 40
  local line total bad
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$out" | tail -n 1)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad)); failed=$((failed + bad))
  elif ! grep -q "No tests were found" "$out"; then
    failed=$((failed + 1))
  fi
  if [ $rc -ne 0 ]; then
    status=1
    grep -B2 -A30 -E "Failure|ERROR: |runtime error|WARNING: ThreadSanitizer" "$out" | head -n 120
  fi
}

mkdir -p build
run_variant x86_64
run_variant i386
run_variant asan
run_variant tsan -L thread

# Lock contracts checked by the compiler: the plug-in, the simulator and
# every host tool (qzagentd included) built by clang with -Wthread-safety
# -Werror (build variant tsa).
echo "=== thread-safety analysis"
if bash scripts/build.sh tsa > build/tsa.build.log 2>&1; then
  echo "PASS clang -Wthread-safety -Werror"
  passed=$((passed + 1))
else
  echo "FAIL clang -Wthread-safety -Werror"
  grep -E "error:" build/tsa.build.log | head -n 20 | sed 's/^/    /'
  failed=$((failed + 1)); status=1
fi

# Shell-level steps that print PASS/FAIL lines and "N passed, N failed".
run_step() {  # run_step NAME LOG COMMAND...
  local name=$1 log=$2; shift 2
  echo "=== $name"
  "$@" > "$log" 2>&1
  local rc=$? line bad
  grep -E "^FAIL" -A40 "$log" | grep -E "^(FAIL|    )" | head -n 60
  line=$(grep -E "^[0-9]+ passed, [0-9]+ failed$" "$log" | tail -n 1)
  echo "${line:-$name: no result}"
  if [ -n "$line" ]; then
    passed=$((passed + ${line%% passed*}))
    bad=${line#*passed, }
    failed=$((failed + ${bad%% failed}))
  else
    failed=$((failed + 1))
  fi
  [ $rc -eq 0 ] || status=1
}

# Packaging: the Debian packages of both architectures, built, unpacked and
# run, and lintian.
run_step "packages" build/packages.test.log bash tests/packages.sh

# Alerting rules: promtool's checks and the rules' unit tests.
run_step "alerting rules" build/rules.test.log bash tests/rules.sh

# A fleet of 20 simulated hosts with faults, under a real Prometheus and
# Alertmanager: every fault notified once, nothing else, within a minute.
run_step "fleet of 20 hosts" build/fleet.test.log bash scripts/fleet.sh --hosts 20 --max-latency 60

# The README's commands in their short forms, in a fresh clone.
run_step "README commands" build/readme-commands.test.log bash tests/readme-commands.sh

# The packages on a Debian 12 root booted under systemd (systemd-nspawn),
# installed with apt (after the packages step, whose packages it takes);
# the root is cached. Its start and restart times are printed.
run_step "system" build/system.test.log bash tests/system.sh
grep -E "^(systemctl|SIGKILL|SIGSTOP|booted|root built)" build/system.test.log

# Every fuzz target briefly, from its seeds; one result per target.
echo "=== fuzz: ${QZ_FUZZ_SECONDS:-20} s per target"
bash scripts/fuzz.sh "${QZ_FUZZ_SECONDS:-20}" > build/fuzz.test.log 2>&1
fuzz_rc=$?
grep -E "^(PASS|FAIL)|^    " build/fuzz.test.log
fuzz_pass=$(grep -c '^PASS' build/fuzz.test.log)
fuzz_fail=$(grep -c '^FAIL' build/fuzz.test.log)
passed=$((passed + fuzz_pass)); failed=$((failed + fuzz_fail))
if [ $fuzz_rc -ne 0 ]; then
  status=1
  [ "$fuzz_fail" -eq 0 ] && { failed=$((failed + 1)); tail -n 20 build/fuzz.test.log; }
fi

# fuzz.sh stopped by Ctrl-C ends every target it started, workers included.
echo "=== fuzz.sh on Ctrl-C"
if bash tests/fuzz_stop.sh > build/fuzz-stop.test.log 2>&1; then
  echo "PASS fuzz.sh ends its targets on Ctrl-C"
  passed=$((passed + 1))
else
  echo "FAIL fuzz.sh ends its targets on Ctrl-C"
  tail -n 20 build/fuzz-stop.test.log | sed 's/^/    /'
  failed=$((failed + 1)); status=1
fi

echo "$passed passed, $failed failed"
exit $status
