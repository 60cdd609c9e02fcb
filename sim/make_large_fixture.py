#!/usr/bin/env python3
"""Writes the large simulated host: 30 controllers (15 on each storage
library), each with 64 drives behind two expanders, 8 virtual drives on 8
arrays of 8 drives, an enclosure of 24 slots and a battery. The controller
records come from the default host's first controller.

    python3 sim/make_large_fixture.py [CONTROLLERS] > sim/fixtures/large.json

CONTROLLERS (default 30) gives smaller hosts of the same shape for the
collection benchmarks; they alternate between the two libraries."""
import copy
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVES = 64
VDS = 8
SLOTS = 24
PER_EXPANDER = 32


def sas(ctrl, n):
    return "0x5000c%03x%08x" % (ctrl, n)


def controller(template, number, ctrl, drives_count=DRIVES, vd_count=VDS, slot_count=SLOTS):
    """One healthy controller: drives_count drives (a multiple of vd_count),
    vd_count virtual drives on as many arrays, an enclosure of slot_count
    slots, expanders of PER_EXPANDER drives each."""
    DRIVES, VDS, SLOTS = drives_count, vd_count, slot_count
    c = copy.deepcopy(template)
    c["number"] = number
    encl_id = 252
    c["info"]["serialNo"] = "SVL%07d" % ctrl
    c["info"]["maxPds"] = 240
    c["info"]["pdPresentCount"] = DRIVES + 1
    c["info"]["pdDiskPresentCount"] = DRIVES
    c["info"]["pdDiskPredFailureCount"] = 0
    c["info"]["pdDiskFailedCount"] = 0
    c["info"]["ldPresentCount"] = VDS
    c["info"]["ldDegradedCount"] = 0
    c["manufacturing"]["sn"] = "SVL%07d" % ctrl
    c["battery"]["design"]["serialNumber"] = 5000 + ctrl

    drives = []
    for d in range(DRIVES):
        drive = {
            "deviceId": d, "seqNum": 2, "vendorID": "KVDISK  ", "productID": "KD600-SAS15K    ",
            "productRevLevel": "A3B1", "fwState": 24, "deviceSpeed": 3, "linkSpeed": 3, "mediaType": 0,
            "intf": 2, "powerState": 0, "rawSize": 1172123568, "nonCoercedSize": 1171074992,
            "coercedSize": 1170941952, "connectedPortNumbers": 0,
            "pathInfo": {"count": 1, "sasAddr": [sas(ctrl, 4 * d)]}, "pdType": {"inVD": True},
            "allowedOps": {"makeOffline": True, "makeFailed": True, "markMissing": True, "locate": True},
        }
        if d < SLOTS:
            drive.update({"enclDeviceId": encl_id, "enclIndex": 1, "slotNumber": d})
        else:
            drive.update({"enclDeviceId": 65535, "enclIndex": 0, "slotNumber": 255})
        drives.append(drive)
    # The enclosure's own device: listed with the drives, not published as one.
    drives.append({"deviceId": encl_id, "seqNum": 1, "vendorID": "KVENCL  ", "productID": "SAS2X24-BP      ",
                   "productRevLevel": "0d04", "scsiDevType": 13, "enclIndex": 1, "slotNumber": 255,
                   "connectedPortNumbers": 0, "pathInfo": {"count": 1, "sasAddr": [sas(ctrl, 0xFFFD)]}})
    c["drives"] = drives

    per = DRIVES // VDS
    c["arrays"] = [
        {"arrayRef": a, "size": 1171062784 * per, "drives": [
            {"deviceId": a * per + k, "seqNum": 2, "fwState": 24, "enclPd": 1 if a * per + k < SLOTS else 0,
             "slot": (a * per + k) % 256} for k in range(per)]}
        for a in range(VDS)]
    c["spares"] = []
    vds = []
    for v in range(VDS):
        vd = copy.deepcopy(template["virtual_drives"][0])
        vd.update({"targetId": v, "name": "vd%d" % v, "size": 1171062784 * (per // 2), "state": 3})
        vd["spans"] = [{"startBlock": 0, "numBlocks": 1171062784 * (per // 2), "arrayRef": v, "state": 3}]
        vd["params"]["PRL"] = 1
        vds.append(vd)
    c["virtual_drives"] = vds

    encl = copy.deepcopy(template["enclosures"][0])
    encl["deviceId"] = encl_id
    encl["slots"] = [{"pdId": d, "status": 1} for d in range(SLOTS)]
    c["enclosures"] = [encl]

    expanders = []
    for x in range((DRIVES + PER_EXPANDER - 1) // PER_EXPANDER):
        name = "expander%d" % x
        phys = [{"phyId": p, "to": "head"} for p in range(4)]
        for d in range(x * PER_EXPANDER, min((x + 1) * PER_EXPANDER, DRIVES)):
            phys.append({"phyId": 0, "end": {"name": "drive%d" % d, "deviceId": d, "bitmap": {"sspTarget": True},
                                             "sasAddrs": [sas(ctrl, 4 * d)]}})
        if x == 0:
            phys.append({"phyId": 0, "end": {"name": "sep", "deviceId": encl_id, "bitmap": {"sspTarget": True},
                                             "sasAddrs": [sas(ctrl, 0xFFFD)]}})
        head = {"phyId": 0, "expander": {"name": name, "deviceType": 2, "sasAddr": sas(ctrl, 0xFF00 + x),
                                         "bitmap": {"smpTarget": True}, "phys": phys}}
        expanders += [head] + [{"phyId": p, "to": name} for p in range(1, 4)]
    c["topology"] = {"deviceType": 1, "phys": expanders}
    return c


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    with open(os.path.join(HERE, "fixtures", "default.json")) as f:
        default = json.load(f)
    libs = default["libraries"]
    out = {"description": "Large simulated host: %d controllers, %d drives each." % (count, DRIVES),
           "libraries": {}}
    for name in ("libkovanaqz", "libkovanaqz-2"):
        out["libraries"][name] = {k: v for k, v in libs[name].items() if k != "controllers"}
        out["libraries"][name]["controllers"] = []
    for ctrl in range(count):
        name = "libkovanaqz" if ctrl % 2 == 0 else "libkovanaqz-2"
        template = libs[name]["controllers"][0]
        lst = out["libraries"][name]["controllers"]
        lst.append(controller(template, len(lst), ctrl))
    # One controller per line or so: compact, yet diffable.
    json.dump(out, sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
