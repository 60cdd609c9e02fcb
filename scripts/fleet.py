#!/usr/bin/env python3
"""Helpers of scripts/fleet.sh.

    fleet.py plan --hosts N --dir DIR [--share F] [--seed S] [--first-ms MS] [--window-ms MS]
        Writes one fixture per simulated host, of mixed sizes (host 1 is the
        large host of sim/fixtures/large.json's shape, the others from one
        controller with 8 drives to 8 controllers with 64 each), every one
        healthy, with faults in the timelines of a share of them: a drive
        failing, a virtual drive degrading, a battery pack going missing, each
        at a random time. Prints the plan as JSON: per host its fixture, size
        and faults, with the alert each fault must raise.
    fleet.py webhook --port-file FILE --out FILE
        An Alertmanager webhook receiver on 127.0.0.1 (port from the kernel,
        written to FILE): one JSON line per notification, with the time it
        came.
    fleet.py report --plan FILE --hosts FILE --notifications FILE --measures FILE
                    --prometheus URL --settings JSON [--max-latency S]
        Matches the notifications with the faults and prints the figures and
        the checks; exits 1 when a check fails."""
import argparse
import copy
import http.server
import json
import math
import os
import random
import sys
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sim"))
sys.dont_write_bytecode = True  # the source tree stays clean
import make_large_fixture  # noqa: E402

# (controllers, drives per controller, virtual drives per controller), weight
SIZES = [((1, 8, 2), 30), ((1, 16, 4), 30), ((2, 16, 4), 20), ((4, 32, 8), 15), ((8, 64, 8), 5)]
LARGE = (30, 64, 8)
KINDS = ["drive_failed", "vd_degraded", "battery_missing"]


def healthy_controller(template, number, ctrl, drives, vds):
    c = make_large_fixture.controller(template, number, ctrl, drives, vds, min(drives, 24))
    # Every element of the enclosure OK (the template has a failed fan).
    for kind in ("power_supplies", "fans", "temp_sensors", "sims"):
        for e in c["enclosures"][0][kind]:
            e["status"] = 1
    c["battery"]["status"]["fwStatus"] = {"chargeActive": True}
    return c


def fault(kind, at_ms, number, drives, vds, rnd):
    """The timeline entry of one fault on controller `number` of the first
    library (its position in the plug-in's list is the same number), and
    the alert's name and labels."""
    ev = {"at_ms": at_ms, "library": 1, "controller": number}
    if kind == "drive_failed":
        d = rnd.randrange(drives)
        slot = d if d < 24 else 255
        ev.update({"code": 114, "class": 2, "locale": "0x0002",
                   "description": "Drive %d failed" % d,
                   "pd": {"deviceId": d, "enclIndex": 1 if d < 24 else 0, "slotNumber": slot},
                   "prevState": 24, "newState": 17,
                   "change": {"drives": [{"deviceId": d, "fwState": 17}]}})
        return ev, "QzPhysicalDriveFailed", {"controller": str(number), "device_id": str(d)}
    if kind == "vd_degraded":
        t = rnd.randrange(vds)
        ev.update({"code": 81, "class": 1, "locale": "0x0001",
                   "description": "Virtual drive %d is degraded" % t, "ld": t, "prevState": 3, "newState": 2,
                   "change": {"virtual_drives": [{"targetId": t, "state": 2, "spans": [{"state": 2}]}]}})
        return ev, "QzVirtualDriveDegraded", {"controller": str(number), "target_id": str(t)}
    ev.update({"code": 150, "class": 2, "locale": "0x0008", "description": "Battery pack missing",
               "change": {"battery": {"status": {"fwStatus": {"packMissing": True, "chargeActive": False}}}}})
    return ev, "QzBatteryPackMissing", {"controller": str(number), "flag": "packMissing"}


def plan(a):
    rnd = random.Random(a.seed)
    with open(os.path.join(HERE, "..", "sim", "fixtures", "default.json")) as f:
        libs = json.load(f)["libraries"]

    sizes = [LARGE] + rnd.choices([s for s, _ in SIZES], [w for _, w in SIZES], k=max(0, a.hosts - 1))
    faulty = rnd.sample(range(a.hosts), round(a.hosts * a.share)) if a.hosts else []
    kinds = {}
    for n, h in enumerate(faulty):
        first = KINDS[n % len(KINDS)]
        kinds[h] = [first] + ([KINDS[(n + 1) % len(KINDS)]] if n % 3 == 2 else [])

    os.makedirs(a.dir, exist_ok=True)
    plan = []
    for h in range(a.hosts):
        ctrls, drives, vds = sizes[h]
        out = {"description": "Fleet host %d: %d controller(s), %d drives each." % (h + 1, ctrls, drives),
               "libraries": {}}
        for name in ("libkovanaqz", "libkovanaqz-2"):
            out["libraries"][name] = {k: copy.deepcopy(v) for k, v in libs[name].items() if k != "controllers"}
            out["libraries"][name]["controllers"] = []
        for ctrl in range(ctrls):
            name = "libkovanaqz" if ctrl % 2 == 0 else "libkovanaqz-2"
            lst = out["libraries"][name]["controllers"]
            lst.append(healthy_controller(libs[name]["controllers"][0], len(lst), (32 * h + ctrl) % 4096, drives, vds))
        first_lib = len(out["libraries"]["libkovanaqz"]["controllers"])
        faults = []
        for kind in kinds.get(h, []):
            at_ms = a.first_ms + rnd.randrange(a.window_ms)
            ev, alert, labels = fault(kind, at_ms, rnd.randrange(first_lib), drives, vds, rnd)
            faults.append({"kind": kind, "at_ms": at_ms, "alertname": alert, "labels": labels, "event": ev})
        faults.sort(key=lambda f: f["at_ms"])
        if faults:
            out["timeline"] = [f.pop("event") for f in faults]
        path = os.path.join(a.dir, "host%d.json" % (h + 1))
        with open(path, "w") as f:
            json.dump(out, f, separators=(",", ":"))
        plan.append({"host": h + 1, "fixture": path, "controllers": ctrls, "drives": ctrls * drives,
                     "faults": faults})
    json.dump({"hosts": plan}, sys.stdout, indent=1)
    sys.stdout.write("\n")



def webhook(a):
    out = open(a.out, "a", buffering=1)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            n = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(min(n, 16 << 20))
            t = time.time()
            try:
                payload = json.loads(body)
            except ValueError:
                payload = {"unreadable": body.decode("utf-8", "replace")[:200]}
            out.write(json.dumps({"t": t, "payload": payload}) + "\n")
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % srv.server_address[1])
    os.rename(tmp, a.port_file)
    srv.serve_forever()


def percentile(values, p):
    """Nearest-rank percentile."""
    v = sorted(values)
    return v[max(0, math.ceil(p / 100 * len(v)) - 1)] if v else float("nan")


def query(url, expr, at):
    q = urllib.parse.urlencode({"query": expr, "time": "%.3f" % at})
    with urllib.request.urlopen(url + "/api/v1/query?" + q, timeout=30) as r:
        return json.load(r)["data"]["result"]


def report(a):
    plan = json.load(open(a.plan))["hosts"]
    settings = json.loads(a.settings)
    m = json.load(open(a.measures))
    hosts = {}
    for line in open(a.hosts):
        idx, instance, pid, spawn = line.split()
        hosts[int(idx)] = {"instance": instance, "pid": pid, "spawn": float(spawn)}
    n = len(plan)

    # Faults and the alerts they must raise.
    faults = []
    for h in plan:
        inst = hosts[h["host"]]["instance"]
        for f in h["faults"]:
            faults.append(dict(f, host=h["host"], instance=inst, at=hosts[h["host"]]["spawn"] + f["at_ms"] / 1000,
                               seen=[]))
    spurious = []
    notifications = 0
    for line in open(a.notifications):
        rec = json.loads(line)
        notifications += 1
        for al in rec["payload"].get("alerts", []):
            lab = al.get("labels", {})
            match = [f for f in faults if lab.get("alertname") == f["alertname"] and lab.get("instance") == f["instance"]
                     and all(lab.get(k) == v for k, v in f["labels"].items())]
            if match and al.get("status") == "firing":
                for f in match:
                    f["seen"].append(rec["t"])
            else:
                spurious.append("%s %s %s" % (al.get("status"), lab.get("alertname"),
                                              ",".join("%s=%s" % kv for kv in sorted(lab.items()) if kv[0] != "alertname")))

    s = settings
    bound = s["scrape_interval_s"] + s["evaluation_interval_s"] + s["group_wait_s"] + 5
    print("settings: scrape_interval %gs, evaluation_interval %gs, Alertmanager group_wait %gs "
          "(group_by all labels, group_interval %s, repeat_interval %s); target p99 <= %g s" %
          (s["scrape_interval_s"], s["evaluation_interval_s"], s["group_wait_s"], s["group_interval"],
           s["repeat_interval"], bound))
    sizes = {}
    for h in plan:
        sizes.setdefault((h["controllers"], h["drives"]), []).append(h["host"])
    print("hosts: %d (%s), %d drives in all; %d faults on %d hosts" %
          (n, ", ".join("%d x %d controller(s)/%d drives" % (len(v), k[0], k[1]) for k, v in sorted(sizes.items())),
           sum(h["drives"] for h in plan), len(faults), sum(1 for h in plan if h["faults"])))
    print("detection latency, fault (its time in the host's timeline, counted from the host's start) to notification"
          " at the webhook:")
    print("  %-16s %6s %8s %8s %8s %8s" % ("fault", "count", "once", "p50 s", "p99 s", "max s"))
    lat_all = []
    for kind in ("drive_failed", "vd_degraded", "battery_missing"):
        fk = [f for f in faults if f["kind"] == kind]
        lat = [min(f["seen"]) - f["at"] for f in fk if f["seen"]]
        lat_all += lat
        print("  %-16s %6d %8d %8.1f %8.1f %8.1f" % (kind, len(fk), sum(1 for f in fk if len(f["seen"]) == 1),
                                                     percentile(lat, 50), percentile(lat, 99),
                                                     max(lat) if lat else float("nan")))
    missing = [f for f in faults if not f["seen"]]
    twice = [f for f in faults if len(f["seen"]) > 1]
    for f in missing:
        print("  not notified: host %d %s %s %s" % (f["host"], f["instance"], f["alertname"], f["labels"]))
    for f in twice:
        print("  notified %d times: host %d %s %s" % (len(f["seen"]), f["host"], f["alertname"], f["labels"]))
    print("notifications: %d; that should not have come: %d" % (notifications, len(spurious)))
    for x in spurious[:20]:
        print("  " + x)

    # Prometheus and the agents over the measuring window.
    win = m["t_end"] - m["t_up"]
    scrapes = {}
    for r in query(a.prometheus, 'count_over_time(up{job="qzagentd"}[%ds])' % int(win), m["t_end"]):
        scrapes[r["metric"]["instance"]] = float(r["value"][1])
    samples = [float(r["value"][1]) for r in query(a.prometheus, 'scrape_samples_scraped{job="qzagentd"}', m["t_end"])]
    head = float("nan")
    with urllib.request.urlopen(a.prometheus + "/metrics", timeout=30) as r:
        for line in r.read().decode().splitlines():
            if line.startswith("prometheus_tsdb_head_series "):
                head = float(line.split()[1])
    mib = 1048576.0
    grown = (m["prom_rss"] - m["prom_rss_base"]) / mib
    print("Prometheus over %.0f s: CPU %.1f%% of one core (%.3f%% per host), RSS %.0f MiB (%.0f MiB before the hosts:"
          " %.2f MiB per host, %.2f MiB per 1000 series), %.0f head series (%.0f per host; %.0f samples per scrape"
          " on average)" %
          (win, 100 * m["prom_cpu_s"] / win, 100 * m["prom_cpu_s"] / win / n, m["prom_rss"] / mib,
           m["prom_rss_base"] / mib, grown / n, 1000 * grown / head if head else float("nan"), head, head / n,
           sum(samples) / len(samples) if samples else float("nan")))
    print("Alertmanager RSS %.0f MiB" % (m["am_rss"] / mib))
    agent = m["agent_cpu_ns"]
    total_ns = sum(agent.values())
    total_scrapes = sum(scrapes.get(hosts[i]["instance"], 0) for i in hosts)
    print("qzagentd CPU per scrape (all its threads, over the window; events and refreshes included): %.2f ms on"
          " average over %d scrapes" % (total_ns / 1e6 / max(total_scrapes, 1), total_scrapes))
    for k, v in sorted(sizes.items()):
        ns = sum(agent.get(hosts[i]["pid"], 0) for i in v)
        sc = sum(scrapes.get(hosts[i]["instance"], 0) for i in v)
        print("  %2d controller(s), %4d drives: %6.2f ms (%d hosts, %d scrapes)" %
              (k[0], k[1], ns / 1e6 / max(sc, 1), len(v), sc))

    checks = []
    checks.append((m["started"] == n, "all %d hosts answered (%d did)" % (n, m["started"])))
    first = min((f["at"] for f in faults), default=float("inf"))
    checks.append((m["t_up"] <= first, "every host scraped before the first fault (%.1f s before it)" %
                   (first - m["t_up"] if faults else 0)))
    checks.append((not missing and not twice and len(faults) > 0,
                   "every injected fault notified exactly once (%d of %d; %d missing, %d more than once)" %
                   (sum(1 for f in faults if len(f["seen"]) == 1), len(faults), len(missing), len(twice))))
    checks.append((not spurious, "no notification that should not have come (%d)" % len(spurious)))
    if a.max_latency is not None and lat_all:
        checks.append((max(lat_all) <= a.max_latency, "detection latency at most %g s (max %.1f s)" %
                       (a.max_latency, max(lat_all))))
    for ok, text in checks:
        print(("PASS " if ok else "FAIL ") + text)
    bad = sum(1 for ok, _ in checks if not ok)
    print("%d passed, %d failed" % (len(checks) - bad, bad))
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("plan")
    p.add_argument("--hosts", type=int, required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--share", type=float, default=0.3)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--first-ms", type=int, default=30000)
    p.add_argument("--window-ms", type=int, default=40000)
    w = sub.add_parser("webhook")
    w.add_argument("--port-file", required=True)
    w.add_argument("--out", required=True)
    r = sub.add_parser("report")
    for k in ("--plan", "--hosts", "--notifications", "--measures", "--prometheus", "--settings"):
        r.add_argument(k, required=True)
    r.add_argument("--max-latency", type=float)
    a = ap.parse_args()
    if a.cmd == "plan":
        plan(a)
    elif a.cmd == "webhook":
        webhook(a)
    else:
        sys.exit(report(a))


if __name__ == "__main__":
    main()
