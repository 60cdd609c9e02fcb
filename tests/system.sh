#!/usr/bin/env bash
# System test: the packages on a Debian 12 host booted under systemd. Makes
# a Debian root with debootstrap from the apt sources this machine is
# configured with (cached under build/system/ and in /var/cache/qz-system,
# keyed by its recipe), boots a copy of it with systemd-nspawn on a private
# network, installs the built packages there with apt as an operator would,
# and checks the service as systemd runs it: snmpd and qzagentd active, a
# walk by the stock community, a notification and its journal entry,
# restarts after SIGKILL and by the watchdog, a quick stop, the i386
# plug-in beside the amd64 one, and a purge that leaves nothing behind.
# Prints PASS/FAIL per check and ends with one line: "N passed, N failed".
#   system.sh   (needs root, debootstrap and systemd-nspawn)
. "$(dirname "$0")/qzsteps.sh"

# Raise when the root's recipe below changes: it names the cached root.
recipe=1

check() {  # check NAME COMMAND...: PASS when the command succeeds
  local name=$1 out; shift
  if out=$("$@" 2>&1); then pass "$name"; else fail "$name" "$out"; fi
}

[ "$(id -u)" -eq 0 ] || { fail "system test runs as root"; finish; }
for t in debootstrap systemd-nspawn nsenter; do
  command -v $t >/dev/null || { fail "$t is installed"; finish; }
done

version=$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
debs=(dist/libsas-qz-objects1_${version}_amd64.deb dist/qz-tools_${version}_amd64.deb
      dist/libsas-qz-objects1_${version}_i386.deb)
if ! ls "${debs[@]}" >/dev/null 2>&1; then
  bash scripts/package.sh amd64 i386 >build/system-package.log 2>&1 ||
    { fail "packages build" "$(tail -n 20 build/system-package.log)"; finish; }
fi
bash scripts/build.sh x86_64 --target kovanaqz kovanaqz-2 >/dev/null 2>&1 ||
  { fail "simulator builds"; finish; }

# ---- the mirror, from this machine's apt sources ------------------------------
# Every "deb" source of the bookworm suites, as URI and suite pairs.
sources() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""; enabled = "yes"
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/) continue
          split($i, kv, ":[ \t]*")
          k = tolower(kv[1]); v = substr($i, length(kv[1]) + 2); sub(/^[ \t]+/, "", v)
          if (k == "types") types = v; else if (k == "uris") uris = v
          else if (k == "suites") suites = v; else if (k == "enabled") enabled = v
        }
        if (enabled == "no" || (" " types " ") !~ / deb /) next
        n = split(uris, u, /[ \t]+/); m = split(suites, s, /[ \t]+/)
        for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print u[a], s[b]
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -E 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" { print $2, $3 }'
  done
}
mirror=$(sources | awk '$2 == "bookworm" { print $1; exit }')
security=$(sources | awk '$2 == "bookworm-security" { print $1; exit }')
[ -n "$mirror" ] || { fail "a bookworm mirror in /etc/apt/sources.list.d" "$(sources)"; finish; }

# ---- the root, cached ------------------------------------------------------------
# What the packages need from Debian, installed in the cached root so that a
# run needs no download: their dependencies (names only), snmpd and snmp,
# and the i386 C++ runtime for the i386 plug-in.
depends() {
  local d
  for d in "$@"; do dpkg-deb -f "$d" Depends; done | tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/[[:space:]]//g' |
    grep -v '^libsas-qz-objects' | grep -v '^$' | sort -u | tr '\n' ' '
}
amd64_deps="snmpd snmp $(depends dist/libsas-qz-objects1_${version}_amd64.deb dist/qz-tools_${version}_amd64.deb)"
i386_deps=$(depends dist/libsas-qz-objects1_${version}_i386.deb | sed -E 's/([^ ]+)/\1:i386/g')
key=$(printf '%s\n' "$recipe" "$mirror" "$security" "$amd64_deps" "$i386_deps" | sha256sum | cut -c1-16)
outer=/var/cache/qz-system
base=$src/build/system/base-$key

build_root() {  # build_root DIR
  local root=$1
  debootstrap --variant=minbase --include=systemd-sysv,dbus bookworm "$root" "$mirror" || return 1
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
  } > "$root/etc/apt/sources.list"
  # The machine's own apt settings for its mirror (a snapshot's dates, say).
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' > "$root/etc/apt/apt.conf.d/90host" || true
  # No daemon starts while the root is being built.
  printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  chroot "$root" dpkg --add-architecture i386 &&
    chroot "$root" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -qq --no-install-recommends \
      $amd64_deps $i386_deps >/dev/null || return 1
  chroot "$root" apt-get clean
  rm -f "$root/usr/sbin/policy-rc.d"
  # A machine id of its own at each boot.
  : > "$root/etc/machine-id"
}

mkdir -p build/system
if [ ! -d "$base" ]; then
  if [ -d "$outer/$key" ]; then
    cp -a --reflink=auto "$outer/$key" "$base.new" && mv "$base.new" "$base"
  else
    t0=$(date +%s)
    rm -rf "$base.new"
    if build_root "$base.new" >build/system/root.log 2>&1; then
      mv "$base.new" "$base"
      echo "root built in $(( $(date +%s) - t0 )) s"
    else
      fail "Debian root builds from $mirror" "$(tail -n 20 build/system/root.log)"
      rm -rf "$base.new"
      finish
    fi
  fi
  # Older roots go; a copy outside the clone survives a fresh clone.
  find build/system -maxdepth 1 -name 'base-*' ! -name "base-$key" -exec rm -rf {} +
  mkdir -p "$outer"
  find "$outer" -mindepth 1 -maxdepth 1 ! -name "$key*" -exec rm -rf {} +
fi
if [ ! -d "$outer/$key" ]; then
  mkdir -p "$outer"
  # Another clone may be doing the same: a copy of its own, then a rename.
  cp -a --reflink=auto "$base" "$outer/$key.new.$$" && mv -T "$outer/$key.new.$$" "$outer/$key" 2>/dev/null
  rm -rf "$outer/$key.new.$$"
fi

# ---- boot a copy ---------------------------------------------------------------
work=$(mktemp -d "$src/build/system/run.XXXXXX")
root=$work/root
nspawn=
leader=
trapd=
cleanup() {
  [ -z "$trapd" ] || kill "$trapd" 2>/dev/null
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    # A clean power-off first, then by force.
    [ -z "$leader" ] || kill -RTMIN+4 "$leader" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn" 2>/dev/null
    wait "$nspawn" 2>/dev/null
  fi
  [ -n "${QZ_KEEP_SYSTEM:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

cp -a --reflink=auto "$base" "$root"
mkdir -p "$root/root/debs"
cp "${debs[@]}" "$root/root/debs/"
# The storage libraries where an operator puts the vendor's: a directory
# the dynamic loader is told about.
mkdir -p "$root/opt/qz-storage"
cp build/x86_64/storage/libkovanaqz.so build/x86_64/storage/libkovanaqz-2.so build/x86_64/lib/libkvsim.so \
  "$root/opt/qz-storage/"
echo /opt/qz-storage > "$root/etc/ld.so.conf.d/qz-storage.conf"
chroot "$root" ldconfig

t_boot=$(date +%s.%N)
systemd-nspawn --quiet --register=no --keep-unit --private-network -D "$root" -b >"$work/console.log" 2>&1 &
nspawn=$!

# The container's init: the descendant of systemd-nspawn named systemd.
find_leader() {
  local p=$1 c
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do
    if [ "$(cat /proc/"$c"/comm 2>/dev/null)" = systemd ]; then echo "$c"; return 0; fi
    find_leader "$c" && return 0
  done
  return 1
}
for _ in $(seq 1 300); do
  leader=$(find_leader "$nspawn") && break
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$leader" ]; then
  fail "the root boots under systemd-nspawn" "$(tail -n 30 "$work/console.log")"
  finish
fi
# Run a command in the container, as its systemd's children run.
ct() { nsenter --target "$leader" --mount --uts --ipc --net --pid --cgroup -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
ct_sh() { ct /bin/sh -c "$1"; }

# Its manager answers once its private socket is there.
for _ in $(seq 1 300); do ct test -S /run/systemd/private 2>/dev/null && break; sleep 0.1; done
state=$(timeout 120 nsenter --target "$leader" --mount --uts --ipc --net --pid --cgroup -- \
  systemctl is-system-running --wait 2>&1)
echo "booted to '$state' in $(awk -v a="$t_boot" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
if [ "$state" = running ]; then
  pass "systemctl is-system-running answers running"
else
  fail "systemctl is-system-running answers running" "$state"$'\n'"$(ct systemctl --failed --no-legend 2>&1)"
fi

# ---- install, as an operator does ----------------------------------------------
# The test's trap sink: snmptrapd of this machine in the container's
# network, no AgentX, every file in the run's directory; snmpd told of it
# in a drop-in of the test.
trap_port=1162
cat > "$work/snmptrapd.conf" <<'CONF'
disableAuthorization yes
doNotRetainNotificationLogs yes
CONF
nsenter --target "$leader" --net -- /usr/sbin/snmptrapd -f -X -C -c "$work/snmptrapd.conf" -Lf "$work/traps.log" \
  -p "$work/snmptrapd.pid" "udp:127.0.0.1:$trap_port" >/dev/null 2>&1 &
trapd=$!
echo "trap2sink 127.0.0.1:$trap_port public" > "$root/etc/snmp/snmpd.conf.d/test-sink.conf"
ct systemctl restart snmpd
snmp_before=$(cd "$root/etc/snmp" && find . -type f -print0 | sort -z | xargs -0 sha256sum)

out=$(ct apt-get install -y -q /root/debs/libsas-qz-objects1_${version}_amd64.deb \
        /root/debs/qz-tools_${version}_amd64.deb 2>&1)
rc=$?
if [ $rc -eq 0 ]; then
  pass "apt installs the amd64 packages"
else
  fail "apt installs the amd64 packages" "$out"
fi
files=$(ct dpkg -L qz-tools libsas-qz-objects1:amd64 | sort -u)
echo "files the package adds to snmpd's configuration:"
ct dpkg -L qz-tools | grep '^/etc/snmp/.*\.conf$' | sed 's/^/  /'

# Tables served: a GETNEXT into the tables from the stock community.
tables=.1.3.6.1.4.1.32473.1
served() { ct snmpgetnext -v2c -c public -On -t 1 -r 0 127.0.0.1 "$tables" 2>/dev/null | grep -q "^$tables\."; }
wait_served() {  # wait_served SECONDS
  local end=$(( $(date +%s%N) + $1 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do served && return 0; sleep 0.1; done
  return 1
}
main_pid() { ct systemctl show -p MainPID --value qzagentd; }

wait_served 30
active=$(ct systemctl is-active snmpd qzagentd | tr '\n' ' ')
if [ "$active" = "active active " ]; then
  pass "snmpd and qzagentd are active"
else
  fail "snmpd and qzagentd are active" "$active"$'\n'"$(ct journalctl -b --no-pager -u qzagentd -u snmpd | tail -n 30)"
fi

# ---- the walk is what qzhost sees ---------------------------------------------
walk=$(ct snmpbulkwalk -v2c -c public -On -Ox -Cr50 -t 5 127.0.0.1 "$tables" 2>&1)
json=$(ct qzhost --json 2>&1)
if diff=$(python3 - "$src/inc/QzHolders.def" <(echo "$walk") <(echo "$json") <<'PY'
import json, math, re, sys
from collections import Counter, defaultdict
holders = re.findall(r'^QZ_HOLDER\("([^"]+)"', open(sys.argv[1]).read(), re.M)
got = defaultdict(list)
last = None  # a Hex-STRING goes on over the lines that follow it
for line in open(sys.argv[2]):
    line = line.rstrip('\n')
    m = re.match(r'^\.1\.3\.6\.1\.4\.1\.32473\.1\.(\d+)\.1\.(\d+)\.\S+ = (.*)$', line)
    if not m:
        if last is not None and re.match(r'^[0-9A-Fa-f ]+$', line):
            last[0] += line
        continue
    key, rest = (int(m[1]), int(m[2])), m[3]
    last = None
    if rest.startswith('No more variables'):  # the walk ran past the view's end
        continue
    if rest == '""':
        got[key].append(['', 'text'])
    elif rest.startswith('Hex-STRING: '):
        last = [rest[12:], 'hex']
        got[key].append(last)
    elif rest.startswith('INTEGER: '):
        got[key].append([int(rest[9:]), 'int'])
    else:
        got[key].append([rest, 'other'])
for key in got:
    got[key] = [bytes.fromhex(v.replace(' ', '')).decode('latin-1') if t == 'hex' else v for v, t in got[key]]
want = defaultdict(list)
doc = json.load(open(sys.argv[3]))
for name, h in doc['holders'].items():
    k = holders.index(name) + 1
    for obj in h['objects']:
        for i, (attr, v) in enumerate(obj.items()):
            if v is None:
                continue
            if isinstance(v, float):
                v = int(math.copysign(math.floor(abs(v) * 100 + 0.5), v))  # as the agent rounds
            elif isinstance(v, str):
                v = v.encode('utf-8', 'surrogateescape').decode('latin-1')
            want[(k, i + 2)].append(v)
bad = []
for key in sorted(set(got) | set(want)):
    if sorted(map(str, got.get(key, []))) != sorted(map(str, want.get(key, []))):
        g, w = Counter(map(str, got.get(key, []))), Counter(map(str, want.get(key, [])))
        bad.append('%s: only in the walk %s, only in qzhost %s' % (key, list((g - w).elements())[:4],
                                                                  list((w - g).elements())[:4]))
cells = sum(len(v) for v in want.values())
if bad or cells < 100:
    print('%d cells; %d columns differ' % (cells, len(bad)))
    print('\n'.join(bad[:20]))
    sys.exit(1)
PY
); then
  pass "a bulk walk by the stock community equals qzhost --json"
else
  fail "a bulk walk by the stock community equals qzhost --json" "$diff"$'\n'"$(head -n 5 <<<"$walk")"$'\n'"$(ct journalctl -u snmpd --no-pager | tail -n 20)"
fi

# ---- a notification, and the event in the journal -------------------------------
# The default host's drive fails 3 s after event registration.
for _ in $(seq 1 300); do grep -q '32473' "$work/traps.log" 2>/dev/null && break; sleep 0.1; done
if grep -q '32473\.0\.1' "$work/traps.log" 2>/dev/null; then
  pass "a timeline event arrives at the trap sink"
else
  fail "a timeline event arrives at the trap sink" "$(cat "$work/traps.log" 2>/dev/null | tail -n 10)"
fi
entry=$(ct journalctl -u qzagentd -p warning -o json --no-pager QZ_CODE=114 2>&1 | head -n 1)
if python3 -c '
import json, sys
e = json.loads(sys.argv[1])
need = {"QZ_CODE": "114", "QZ_SEVERITY": "critical", "QZ_CONTROLLER": "0", "PRIORITY": "2",
        "MESSAGE_ID": "0888c526921344d287a0fa3df19a44e7", "SYSLOG_IDENTIFIER": "qzagentd"}
bad = [k for k, v in need.items() if e.get(k) != v]
bad += [k for k in ("QZ_PD_ENC_INDEX", "QZ_PD_SLOT_NO", "QZ_PD_ID", "MESSAGE") if k not in e]
sys.exit(1 if bad else 0)' "$entry" 2>/dev/null; then
  pass "the drive failure is in the journal with its fields (journalctl -u qzagentd -p warning)"
else
  fail "the drive failure is in the journal with its fields (journalctl -u qzagentd -p warning)" \
    "$entry"$'\n'"$(ct journalctl -u qzagentd --no-pager | tail -n 15)"
fi

# ---- start, restart after SIGKILL, watchdog, stop ---------------------------------
ct systemctl stop qzagentd
t0=$(date +%s%N)
ct systemctl start qzagentd
if wait_served 30; then
  start_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  echo "systemctl start to every table served: $start_ms ms"
  if [ "$start_ms" -le 10000 ]; then pass "served within 10 s of systemctl start ($start_ms ms)"
  else fail "served within 10 s of systemctl start ($start_ms ms)"; fi
else
  fail "served after systemctl start" "$(ct journalctl -u qzagentd --no-pager | tail -n 15)"
fi

old=$(main_pid)
t0=$(date +%s%N)
ct systemctl kill -s KILL qzagentd
restarted() {  # a new main process, active and serving
  local p
  p=$(main_pid)
  [ "$p" != 0 ] && [ "$p" != "$1" ] && [ "$(ct systemctl is-active qzagentd)" = active ] && served
}
ok=
for _ in $(seq 1 300); do restarted "$old" && { ok=1; break; }; sleep 0.05; done
kill_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
echo "SIGKILL to serving again: $kill_ms ms"
if [ -n "$ok" ] && [ "$kill_ms" -le 5000 ]; then
  pass "restarted and serving within 5 s of SIGKILL ($kill_ms ms)"
else
  fail "restarted and serving within 5 s of SIGKILL ($kill_ms ms)" "$(ct systemctl status qzagentd --no-pager 2>&1 | tail -n 15)"
fi

old=$(main_pid)
t0=$(date +%s%N)
ct /bin/sh -c "kill -STOP $old"
ok=
for _ in $(seq 1 600); do restarted "$old" && { ok=1; break; }; sleep 0.1; done
dog_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
echo "SIGSTOP to serving again (watchdog): $dog_ms ms"
if [ -n "$ok" ] && ct journalctl -u qzagentd --no-pager | grep -q "Watchdog timeout"; then
  pass "a stopped agent loop is restarted by the watchdog ($dog_ms ms)"
else
  fail "a stopped agent loop is restarted by the watchdog ($dog_ms ms)" "$(ct journalctl -u qzagentd --no-pager | tail -n 15)"
fi

t0=$(date +%s%N)
ct systemctl stop qzagentd
stop_rc=$?
stop_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
result=$(ct systemctl show -p Result --value qzagentd)
status=$(ct systemctl show -p ExecMainStatus --value qzagentd)
echo "systemctl stop: $stop_ms ms, exit status $status"
if [ $stop_rc -eq 0 ] && [ "$result" = success ] && [ "$status" = 0 ] && [ "$stop_ms" -le 1000 ]; then
  pass "systemctl stop qzagentd exits 0 within 1 s ($stop_ms ms)"
else
  fail "systemctl stop qzagentd exits 0 within 1 s ($stop_ms ms)" "result $result, status $status"
fi

# ---- the i386 plug-in beside the amd64 one ------------------------------------
out=$(ct apt-get install -y -q /root/debs/libsas-qz-objects1_${version}_i386.deb 2>&1)
if [ $? -eq 0 ] && ct test -f /usr/lib/i386-linux-gnu/libsas_qz_objects.so.1 &&
   ct test -f /usr/lib/x86_64-linux-gnu/libsas_qz_objects.so.1; then
  pass "the i386 plug-in package installs beside the amd64 one"
else
  fail "the i386 plug-in package installs beside the amd64 one" "$out"
fi
files+=$'\n'$(ct dpkg -L libsas-qz-objects1:i386)

# ---- purge: nothing left --------------------------------------------------------
out=$(ct apt-get purge -y -q qz-tools libsas-qz-objects1:amd64 libsas-qz-objects1:i386 2>&1)
rc=$?
left=""
while read -r f; do
  [ -n "$f" ] || continue
  # Directories the system shares stay; files of the packages must not.
  if ct test -e "$f" && ! ct test -d "$f"; then left+="$f"$'\n'; fi
done <<<"$files"
ct test -e /lib/systemd/system/qzagentd.service && left+="the unit"$'\n'
ct test -e /run/qz-agentx && left+="/run/qz-agentx"$'\n'
ct sh -c 'ls /etc/systemd/system/*/qzagentd.service' >/dev/null 2>&1 && left+="the unit's enablement"$'\n'
snmp_after=$(cd "$root/etc/snmp" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
[ "$snmp_before" = "$snmp_after" ] || left+="snmpd's configuration changed:"$'\n'"$(diff <(echo "$snmp_before") <(echo "$snmp_after"))"$'\n'
[ "$(ct systemctl is-active snmpd)" = active ] || left+="snmpd is not active after the purge"$'\n'
if [ $rc -eq 0 ] && [ -z "$left" ]; then
  pass "apt-get purge leaves no unit, no file of the packages and snmpd's configuration as it was"
else
  fail "apt-get purge leaves no unit, no file of the packages and snmpd's configuration as it was" "$out"$'\n'"$left"
fi

finish
