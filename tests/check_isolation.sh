#!/usr/bin/env bash
# The SNMP tests touch nothing of the host: while a host-like snmpd listens
# on the default AgentX socket (/var/agentx/master, in a mount namespace of
# this test so that the host's own is not touched), a test with the whole
# stack (snmptrapd, snmpd, qzagentd) runs, and nothing connects to it.
#   check_isolation.sh TEST_PROGRAM GTEST_FILTER
set -uo pipefail
program=$1
filter=$2
[ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null || { echo "needs root and unshare"; exit 77; }
dir=$(mktemp -d /tmp/qziso.XXXXXX)
trap 'rm -rf "$dir"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$dir/snmpd.conf" <<CONF
master agentx
agentaddress udp:127.0.0.1:$port
rocommunity public 127.0.0.1
CONF
export dir program filter
unshare --mount --propagation private bash -c '
  # A /var of this namespace only, with the default socket'"'"'s directory.
  mount -t tmpfs tmpfs /var || exit 1
  mkdir -p /var/agentx
  MIBS= SNMP_PERSISTENT_DIR=$dir SNMPCONFPATH=$dir /usr/sbin/snmpd -f -C -I -smux -c "$dir/snmpd.conf" \
    -Lf "$dir/host-snmpd.log" -Dagentx/master &
  snmpd=$!
  for _ in $(seq 1 100); do [ -S /var/agentx/master ] && break; sleep 0.1; done
  [ -S /var/agentx/master ] || { echo "the host-like snmpd did not listen on /var/agentx/master"; kill $snmpd; exit 1; }
  "$program" --gtest_filter="$filter" > "$dir/test.log" 2>&1
  rc=$?
  kill $snmpd; wait $snmpd
  exit $rc
'
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the stack test did not pass (exit $rc)"
  tail -n 30 "$dir/test.log" "$dir/host-snmpd.log" 2>/dev/null
  exit 1
fi
if grep -q "agentx/master: opened" "$dir/host-snmpd.log"; then
  echo "FAIL: something connected to the default AgentX socket:"
  grep -A3 "agentx/master: opened" "$dir/host-snmpd.log" | head -n 20
  exit 1
fi
grep -q "agentx/master" "$dir/host-snmpd.log" || { echo "FAIL: the host-like snmpd logged nothing of AgentX"; exit 1; }
echo "PASS: nothing registered with the snmpd on the default socket"
