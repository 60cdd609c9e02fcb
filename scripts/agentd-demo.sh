#!/usr/bin/env bash
# Starts the SNMP and metrics stack on the simulated host in a private
# temporary directory: snmptrapd, a master snmpd on 127.0.0.1 and qzagentd
# as its AgentX sub-agent with /metrics. Prints example commands and runs
# until Ctrl-C, then stops every daemon it started.
#   agentd-demo.sh [qzagentd options, for example --fixture FILE]
# Ports: QZ_DEMO_SNMP_PORT (default 11161), QZ_DEMO_TRAP_PORT (11162),
# QZ_DEMO_METRICS_PORT (19466).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
echo "building qzagentd..."
bash scripts/build.sh x86_64 --target qzagentd --target qzhost >/dev/null

snmp_port=${QZ_DEMO_SNMP_PORT:-11161}
trap_port=${QZ_DEMO_TRAP_PORT:-11162}
metrics_port=${QZ_DEMO_METRICS_PORT:-19466}
deps=${QZ_DEPS_DIR:-/opt/qz-deps}
dir=$(mktemp -d /tmp/qz-demo.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# Daemons and tools alike read no system configuration and load no MIB but
# the ones asked for.
export MIBS="" SNMP_PERSISTENT_DIR="$dir/persist" SNMPCONFPATH="$dir"
mkdir -p "$dir/persist"

# snmptrapd without AgentX (-X): it would register with the host's snmpd.
cat > "$dir/snmptrapd.conf" <<CONF
authCommunity log public
doNotRetainNotificationLogs yes
CONF
cat > "$dir/snmpd.conf" <<CONF
master agentx
agentXSocket unix:$dir/agentx.sock
agentaddress udp:127.0.0.1:$snmp_port
rocommunity public 127.0.0.1
rwcommunity private 127.0.0.1
trap2sink 127.0.0.1:$trap_port public
dontLogTCPWrappersConnects yes
CONF

mibs=(-M "$deps/smi-base:$root/mib" -m QZ-OBJECTS-MIB)
/usr/sbin/snmptrapd -f -X -C -c "$dir/snmptrapd.conf" -Lf "$dir/traps.log" "${mibs[@]}" \
  "udp:127.0.0.1:$trap_port" &
pids+=($!)
/usr/sbin/snmpd -f -C -I -smux -c "$dir/snmpd.conf" -Lf "$dir/snmpd.log" &
pids+=($!)
for _ in $(seq 1 100); do
  snmpget -v2c -c public -t 0.2 -r 0 "127.0.0.1:$snmp_port" .1.3.6.1.2.1.1.3.0 >/dev/null 2>&1 && break
  sleep 0.1
done
build/x86_64/bin/qzagentd --agentx "unix:$dir/agentx.sock" --metrics-listen "127.0.0.1:$metrics_port" \
  --event-log "$dir/events.db" "$@" \
  >"$dir/qzagentd.log" 2>&1 &
pids+=($!)
ready=
for _ in $(seq 1 100); do
  if snmpgetnext -v2c -c public -On -t 0.5 -r 0 "127.0.0.1:$snmp_port" .1.3.6.1.4.1.32473.1 2>/dev/null |
       grep -q '^\.1\.3\.6\.1\.4\.1\.32473\.1\.' &&
     curl -sf "http://127.0.0.1:$metrics_port/metrics" >/dev/null; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "the stack did not come up; qzagentd said:" >&2
  cat "$dir/qzagentd.log" >&2
  exit 1
fi

m="-M $deps/smi-base:$root/mib -m QZ-OBJECTS-MIB"
cat <<TEXT

The stack runs in $dir (snmpd on udp:127.0.0.1:$snmp_port, traps to
udp:127.0.0.1:$trap_port, /metrics on 127.0.0.1:$metrics_port). In another shell:

  export MIBS="" SNMP_PERSISTENT_DIR=$dir/persist SNMPCONFPATH=$dir

  # every table, by name
  snmpbulkwalk -v2c -c public $m 127.0.0.1:$snmp_port QZ-OBJECTS-MIB::qzTables
  # the drives as a table
  snmptable -v2c -c public $m -Cb 127.0.0.1:$snmp_port QZ-OBJECTS-MIB::qzDeviceTable
  # the controllers' rebuild rates; set the first controller's to 40
  snmpwalk -v2c -c public $m 127.0.0.1:$snmp_port QZ-OBJECTS-MIB::qzAdapterRebuildRate
  snmpset -v2c -c private $m 127.0.0.1:$snmp_port QZ-OBJECTS-MIB::qzAdapterRebuildRate.0 i 40
  # the notifications received (on the default host a drive fails after 3 s)
  cat $dir/traps.log
  # Prometheus
  curl -s http://127.0.0.1:$metrics_port/metrics | grep qz_physical_drive_state

Ctrl-C stops the stack.
TEXT
wait "${pids[2]}"
