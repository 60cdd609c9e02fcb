#!/usr/bin/env bash
# A fleet of simulated hosts under a real Prometheus and Alertmanager: N
# qzagentd processes (no SNMP), each on its own loopback address with its
# own fixture (sizes from one controller to the large host), faults in the
# timelines of a share of them (a drive failing, a virtual drive degrading,
# a battery pack going missing, at random times); Debian's prometheus
# scrapes them every 5 s with the packaged alerting rules, Debian's
# prometheus-alertmanager routes every alert to a webhook receiver run here.
# Prints the detection latency per fault kind, the notifications that should
# not have come, Prometheus's CPU, memory and series per host and qzagentd's
# CPU per scrape, then PASS/FAIL per check and "N passed, N failed"; exits 0
# only when every injected fault was notified exactly once and nothing else
# was. Everything runs in a temporary directory on loopback, as children of
# this script, stopped by pid when it ends.
#
#   fleet.sh [--hosts N] [--share F] [--seed S] [--max-latency S] [--variant V] [--keep]
#     --hosts N        simulated hosts (default 50)
#     --share F        share of the hosts with faults (default 0.3)
#     --seed S         seed of the sizes, faults and their times (default: from the clock; printed)
#     --max-latency S  also fail when a fault took longer than S seconds to be notified
#     --variant V      the build to run (default x86_64; built when missing)
#     --keep           keep the temporary directory (its path is printed)
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD

usage() { sed -n '/^#   fleet.sh/,/^#     --keep/s/^# \{0,1\}//p' "$0"; }
hosts=50 share=0.3 seed=$(( $(date +%s) % 100000 )) max_latency="" variant=x86_64 keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --hosts) hosts=${2:-}; shift 2 ;;
    --share) share=${2:-}; shift 2 ;;
    --seed) seed=${2:-}; shift 2 ;;
    --max-latency) max_latency=${2:-}; shift 2 ;;
    --variant) variant=${2:-}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
[[ $hosts =~ ^[0-9]+$ ]] && [ "$hosts" -ge 1 ] && [ "$hosts" -le 2000 ] || { echo "fleet: --hosts takes 1 to 2000" >&2; exit 2; }
[[ $seed =~ ^[0-9]+$ ]] || { echo "fleet: --seed takes a number" >&2; exit 2; }
[[ $share =~ ^(0(\.[0-9]+)?|1(\.0+)?)$ ]] || { echo "fleet: --share takes a number from 0 to 1" >&2; exit 2; }
[ -z "$max_latency" ] || [[ $max_latency =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "fleet: --max-latency takes seconds" >&2; exit 2; }
[[ $variant =~ ^[a-z0-9_-]+$ ]] || { echo "fleet: --variant: no such build" >&2; exit 2; }

# The intervals the figures are measured with.
scrape_s=5 eval_s=5 group_wait_s=5 group_interval=1m repeat_interval=24h
first_ms=30000 window_ms=40000

for cmd in prometheus prometheus-alertmanager curl python3; do
  command -v "$cmd" >/dev/null || { echo "fleet: $cmd is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
bin=$src/build/$variant/bin
if [ ! -x "$bin/qzagentd" ] || [ ! -e "$src/build/$variant/storage/libkovanaqz.so" ]; then
  echo "fleet: building $variant"
  bash scripts/build.sh "$variant" --target qzagentd kovanaqz kovanaqz-2 > "build/$variant.fleet-build.log" 2>&1 ||
    { tail -n 20 "build/$variant.fleet-build.log"; exit 1; }
fi

tmp=$(mktemp -d /tmp/qzfleet.XXXXXX)
pids=()
cleanup() {
  local p n
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for n in $(seq 100); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && { alive=1; break; }; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ $keep -eq 1 ]; then echo "fleet: kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Ports from the kernel, one per address given, all held until every one is
# known so that no two are the same.
ports() {
  python3 - "$@" <<'PY'
import socket, sys
socks = []
for addr in sys.argv[1:]:
    s = socket.socket()
    s.bind((addr, 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}
# Waits until URL answers, at most SECONDS, while the process PID lives.
wait_url() {  # wait_url URL PID SECONDS
  local deadline=$(( $(date +%s) + $3 ))
  until curl -sf -o /dev/null --max-time 2 "$1"; do
    kill -0 "$2" 2>/dev/null || return 1
    [ "$(date +%s)" -lt $deadline ] || return 1
    sleep 0.2
  done
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_bytes() { awk '/^VmRSS:/ {print $2 * 1024}' "/proc/$1/status"; }
prom_query() {  # prom_query EXPR -> the first value, or nothing
  curl -sf --max-time 10 "http://127.0.0.1:$prom_port/api/v1/query" --data-urlencode "query=$1" |
    python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "")' 2>/dev/null
}

echo "fleet: $hosts hosts, fault share $share, seed $seed, in $tmp"

# The webhook receiver.
python3 scripts/fleet.py webhook --port-file "$tmp/webhook.port" --out "$tmp/notifications.jsonl" \
  > "$tmp/webhook.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/webhook.port" ] && break; sleep 0.1; done
[ -s "$tmp/webhook.port" ] || { echo "fleet: the webhook receiver did not start" >&2; cat "$tmp/webhook.log"; exit 1; }
webhook_port=$(cat "$tmp/webhook.port")
: >> "$tmp/notifications.jsonl"

read -r am_port prom_port < <(ports 127.0.0.1 127.0.0.1)

# Alertmanager: every alert its own group, notified once.
cat > "$tmp/alertmanager.yml" <<CONF
route:
  receiver: webhook
  group_by: ['...']
  group_wait: ${group_wait_s}s
  group_interval: $group_interval
  repeat_interval: $repeat_interval
receivers:
  - name: webhook
    webhook_configs:
      - url: http://127.0.0.1:$webhook_port/
        send_resolved: false
CONF
mkdir -p "$tmp/alertmanager"
prometheus-alertmanager --config.file="$tmp/alertmanager.yml" --storage.path="$tmp/alertmanager" \
  --web.listen-address="127.0.0.1:$am_port" --cluster.listen-address= --log.level=warn \
  > "$tmp/alertmanager.log" 2>&1 &
am_pid=$!
pids+=($am_pid)

# Prometheus: the packaged rules, the hosts from a file written once they answer.
echo "[]" > "$tmp/targets.json"
cat > "$tmp/prometheus.yml" <<CONF
global:
  scrape_interval: ${scrape_s}s
  scrape_timeout: $((scrape_s - 1))s
  evaluation_interval: ${eval_s}s
rule_files:
  - $src/monitoring/prometheus/qz-alerts.yml
alerting:
  alertmanagers:
    - static_configs:
        - targets: ['127.0.0.1:$am_port']
scrape_configs:
  - job_name: qzagentd
    file_sd_configs:
      - files: ['$tmp/targets.json']
        refresh_interval: 5s
CONF
mkdir -p "$tmp/prometheus"
prometheus --config.file="$tmp/prometheus.yml" --storage.tsdb.path="$tmp/prometheus" \
  --web.listen-address="127.0.0.1:$prom_port" --log.level=warn > "$tmp/prometheus.log" 2>&1 &
prom_pid=$!
pids+=($prom_pid)

if ! wait_url "http://127.0.0.1:$am_port/-/ready" $am_pid 60; then
  echo "fleet: Alertmanager did not start" >&2; tail -n 20 "$tmp/alertmanager.log"; exit 1
fi
if ! wait_url "http://127.0.0.1:$prom_port/-/ready" $prom_pid 60; then
  echo "fleet: Prometheus did not start" >&2; tail -n 20 "$tmp/prometheus.log"; exit 1
fi
prom_rss_base=$(rss_bytes $prom_pid)

# The hosts: fixtures and faults, then one qzagentd each.
if ! python3 scripts/fleet.py plan --hosts "$hosts" --share "$share" --seed "$seed" --dir "$tmp/hosts" \
     --first-ms $first_ms --window-ms $window_ms > "$tmp/plan.json"; then
  echo "fleet: no plan" >&2; exit 1
fi
addrs=()
for i in $(seq "$hosts"); do addrs+=("127.0.$(( (i - 1) / 250 )).$(( (i - 1) % 250 + 2 ))"); done
read -r -a hport < <(ports "${addrs[@]}")
: > "$tmp/hosts.tsv"
agent_pids=()
for i in $(seq "$hosts"); do
  a=${addrs[$((i - 1))]} p=${hport[$((i - 1))]}
  spawn=$(date +%s.%N)
  "$bin/qzagentd" --no-snmp --metrics-listen "$a:$p" --fixture "$tmp/hosts/host$i.json" > "$tmp/hosts/host$i.log" 2>&1 &
  agent_pids+=($!)
  pids+=($!)
  echo "$i $a:$p $! $spawn" >> "$tmp/hosts.tsv"
done
started=0
targets=()
while read -r i inst pid _; do
  if wait_url "http://$inst/metrics" "$pid" 60; then
    started=$((started + 1))
    targets+=("\"$inst\"")
  else
    echo "fleet: host $i ($inst) did not answer:" >&2; tail -n 5 "$tmp/hosts/host$i.log" >&2
  fi
done < "$tmp/hosts.tsv"
(IFS=,; echo "[{\"targets\": [${targets[*]}]}]") > "$tmp/targets.json.new" && mv "$tmp/targets.json.new" "$tmp/targets.json"

# Every host scraped: the measuring window starts.
deadline=$(( $(date +%s) + 90 ))
while [ "$(prom_query 'count(up{job="qzagentd"} == 1)')" != "$started" ]; do
  [ "$(date +%s)" -lt $deadline ] || { echo "fleet: Prometheus did not scrape every host within 90 s" >&2; break; }
  sleep 1
done
t_up=$(date +%s.%N)
echo "fleet: $started of $hosts hosts answer and are scraped"
prom_cpu0=$(cpu_ticks $prom_pid)
agent_cpu() { local p; for p in "${agent_pids[@]}"; do
  cat /proc/"$p"/task/*/schedstat 2>/dev/null | awk -v p="$p" '{s += $1} END {printf "%s %.0f\n", p, s}'; done; }
agent_cpu > "$tmp/agent-cpu.0"

# Until every fault has had its time and its notification (or well past
# the latest), then a quiet spell for any notification that should not come.
expected=$(python3 -c 'import json,sys; print(sum(len(h["faults"]) for h in json.load(open(sys.argv[1]))["hosts"]))' "$tmp/plan.json")
last=$(python3 - "$tmp/plan.json" "$tmp/hosts.tsv" <<'PY'
import json, sys
spawn = {int(l.split()[0]): float(l.split()[3]) for l in open(sys.argv[2])}
print(int(max([spawn[h["host"]] + f["at_ms"] / 1000 for h in json.load(open(sys.argv[1]))["hosts"] for f in h["faults"]]
              + [0])) + 1)
PY
)
echo "fleet: $expected faults, the last $(( last - $(date +%s) )) s from now; settings: scrape ${scrape_s}s," \
     "evaluation ${eval_s}s, group_wait ${group_wait_s}s"
while :; do
  now=$(date +%s)
  got=$(wc -l < "$tmp/notifications.jsonl")
  if [ "$now" -ge $((last + 5)) ] && [ "$got" -ge "$expected" ]; then break; fi
  [ "$now" -lt $((last + 90)) ] || break
  sleep 1
done
sleep 15

t_end=$(date +%s.%N)
prom_cpu1=$(cpu_ticks $prom_pid)
agent_cpu > "$tmp/agent-cpu.1"
tck=$(getconf CLK_TCK)
python3 - "$tmp" "$t_up" "$t_end" "$prom_cpu0" "$prom_cpu1" "$tck" "$(rss_bytes $prom_pid)" "$prom_rss_base" \
  "$(rss_bytes $am_pid)" "$started" > "$tmp/measures.json" <<'PY'
import json, sys
tmp, t_up, t_end, c0, c1, tck, rss, rss0, am, started = sys.argv[1:]
before = dict(l.split() for l in open(tmp + "/agent-cpu.0"))
after = dict(l.split() for l in open(tmp + "/agent-cpu.1"))
json.dump({"t_up": float(t_up), "t_end": float(t_end), "prom_cpu_s": (int(c1) - int(c0)) / int(tck),
           "prom_rss": int(rss), "prom_rss_base": int(rss0), "am_rss": int(am), "started": int(started),
           "agent_cpu_ns": {p: int(after[p]) - int(before[p]) for p in after if p in before}}, sys.stdout)
PY

settings="{\"scrape_interval_s\": $scrape_s, \"evaluation_interval_s\": $eval_s, \"group_wait_s\": $group_wait_s,"
settings+=" \"group_interval\": \"$group_interval\", \"repeat_interval\": \"$repeat_interval\"}"
python3 scripts/fleet.py report --plan "$tmp/plan.json" --hosts "$tmp/hosts.tsv" \
  --notifications "$tmp/notifications.jsonl" --measures "$tmp/measures.json" \
  --prometheus "http://127.0.0.1:$prom_port" --settings "$settings" ${max_latency:+--max-latency "$max_latency"}
