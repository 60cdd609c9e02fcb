#!/usr/bin/env bash
# The commands the README shows, each in its short form, in a fresh clone of
# the committed tree (no build/ or dist/ yet): run.sh (plain and --json),
# soak.sh with a few cycles, fuzz.sh for a second with a few inputs, and
# agentd-demo.sh up to its first scrape, then Ctrl-C. test.sh is what runs
# this; package.sh runs from a clean copy of the tree in tests/packages.sh.
# Prints PASS/FAIL per command and ends with one line: "N passed, N failed".
fail_show="tail -n 40"
. "$(dirname "$0")/qzsteps.sh"

tmp=$(mktemp -d /tmp/qzreadme.XXXXXX)
demo=
cleanup() {
  if [ -n "$demo" ]; then kill -INT "$demo" 2>/dev/null; wait "$demo" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

if ! git clone -q --no-hardlinks "$src" "$tmp/clone" 2>"$tmp/clone.log"; then
  fail "fresh clone" "$(cat "$tmp/clone.log")"
  finish
fi
cd "$tmp/clone"

# A free port from the kernel (perl is part of every Debian system).
free_port() {
  perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Proto => $ARGV[0], LocalAddr => "127.0.0.1:0",
                              ($ARGV[0] eq "tcp" ? (Listen => 1) : ()))->sockport' "$1"
}

# run.sh: the inventory of the default host, as tables and as JSON.
if out=$(bash scripts/run.sh 2>&1) && grep -q "^== Adapter (CAdapter): 2 objects ==" <<<"$out"; then
  pass "bash scripts/run.sh"
else
  fail "bash scripts/run.sh" "$out"
fi
if out=$(bash scripts/run.sh --json 2>&1) && grep -q '"json_format_version"' <<<"$out"; then
  pass "bash scripts/run.sh --json"
else
  fail "bash scripts/run.sh --json" "$out"
fi

# soak.sh with a few cycles: builds its program into the fresh tree.
if out=$(bash scripts/soak.sh 3 2>&1); then
  pass "bash scripts/soak.sh 3"
else
  fail "bash scripts/soak.sh 3" "$out"
fi

# fuzz.sh for a second, a few inputs per target.
if out=$(QZ_FUZZ_RUNS=200 bash scripts/fuzz.sh 1 2>&1) && grep -q "^PASS" <<<"$out" && ! grep -q "^FAIL" <<<"$out"; then
  pass "bash scripts/fuzz.sh 1"
else
  fail "bash scripts/fuzz.sh 1" "$out"
fi

# agentd-demo.sh: up until it prints its commands, one scrape, then Ctrl-C
# stops every daemon it started.
snmp=$(free_port udp) traps=$(free_port udp) metrics=$(free_port tcp)
QZ_DEMO_SNMP_PORT=$snmp QZ_DEMO_TRAP_PORT=$traps QZ_DEMO_METRICS_PORT=$metrics \
  setsid bash scripts/agentd-demo.sh > "$tmp/demo.log" 2>&1 &
demo=$!
up=
for _ in $(seq 1 1200); do
  grep -q "Ctrl-C stops the stack" "$tmp/demo.log" && { up=1; break; }
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
scraped=
[ -n "$up" ] && curl -sf --max-time 10 "http://127.0.0.1:$metrics/metrics" | grep -q '^qz_controller_info{' && scraped=1
dir=$(sed -nE 's/^The stack runs in ([^ ]+) .*/\1/p' "$tmp/demo.log" | head -n 1)
kill -INT -- "-$demo" 2>/dev/null
stopped=
for _ in $(seq 1 100); do
  kill -0 "$demo" 2>/dev/null || { stopped=1; break; }
  sleep 0.1
done
wait "$demo" 2>/dev/null
demo_rc=$?
group=$demo
demo=
if [ -n "$up" ] && [ -n "$scraped" ] && [ -n "$stopped" ] && [ "$demo_rc" -eq 0 ] && [ -n "$dir" ] && [ ! -e "$dir" ]; then
  pass "bash scripts/agentd-demo.sh"
else
  fail "bash scripts/agentd-demo.sh" "up=${up:-no} scraped=${scraped:-no} stopped=${stopped:-no} status=$demo_rc dir=${dir:-?}
$(cat "$tmp/demo.log")"
  [ -n "$stopped" ] || kill -TERM -- "-$group" 2>/dev/null
fi

finish
