#!/usr/bin/env bash
# Alerting rule tests: promtool checks the rules, runs their unit tests
# (every alert firing where it should, a healthy host firing nothing) and
# loads them from a Prometheus configuration. Prints PASS/FAIL per check and
# ends with one line: "N passed, N failed".
#   rules.sh [RULES_FILE]   (default: monitoring/prometheus/qz-alerts.yml)
fail_show="head -n 60"
. "$(dirname "$0")/qzsteps.sh"

rules=$(realpath "${1:-monitoring/prometheus/qz-alerts.yml}")
tests=$PWD/monitoring/prometheus/qz-alerts.test.yml

tmp=$(mktemp -d /tmp/qzrules.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

if out=$(promtool check rules "$rules" 2>&1); then
  pass "promtool check rules: $(grep -o '[0-9]* rules found' <<<"$out")"
else
  fail "promtool check rules" "$out"
fi

# The unit tests name the rules file beside them; run them on a copy next
# to the file under test.
cp "$tests" "$tmp/qz-alerts.test.yml"
cp "$rules" "$tmp/qz-alerts.yml"
if out=$(cd "$tmp" && promtool test rules qz-alerts.test.yml 2>&1); then
  pass "promtool test rules"
else
  fail "promtool test rules" "$out"
fi

# Every alert has a case where it fires and is part of the healthy host's
# case, where nothing fires.
missing=$(python3 - "$rules" "$tests" <<'PY'
import sys, yaml
rules = yaml.safe_load(open(sys.argv[1]))
tests = yaml.safe_load(open(sys.argv[2]))["tests"]
alerts = [r["alert"] for g in rules["groups"] for r in g["rules"] if "alert" in r]
fires = {c["alertname"] for t in tests for c in t.get("alert_rule_test", []) if c.get("exp_alerts")}
healthy = {c["alertname"] for t in tests if t["name"] == "healthy host" for c in t["alert_rule_test"]
           if not c.get("exp_alerts")}
for a in alerts:
    if a not in fires:
        print(a + ": no case where it fires")
    if a not in healthy:
        print(a + ": not checked on the healthy host")
PY
)
if [ -z "$missing" ]; then
  pass "every alert has a firing case and a healthy-host case"
else
  fail "every alert has a firing case and a healthy-host case" "$missing"
fi

cat > "$tmp/prometheus.yml" <<CONF
global:
  scrape_interval: 15s
  evaluation_interval: 15s
rule_files:
  - $rules
scrape_configs:
  - job_name: qzagentd
    static_configs:
      - targets: ['127.0.0.1:9464']
CONF
if out=$(promtool check config "$tmp/prometheus.yml" 2>&1); then
  pass "promtool check config of a configuration that loads the rules"
else
  fail "promtool check config of a configuration that loads the rules" "$out"
fi

finish
