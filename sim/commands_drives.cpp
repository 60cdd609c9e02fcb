// Commands of the drives concern: the drive list, each drive's information
// record and its allowed operations.
#include "core.h"

namespace kvsim {
namespace {

// Serves drive requests from the list of Drive entries that parseDrives appends, one for each
// fixture object. A Drive carries three records, one for each command: the list entry, the
// information record and the allowed-operations word. parseDrive fills the information record
// first and derives the other two from it, so that all three agree unless the fixture overrides
// one. The list command walks the drives, while the other two look one up by the device id in the
// request.
U32 getPdList(Request& r)
{
    const std::vector<Drive>& drives = r.ctrl->drives.list;
    // Also guards the subtraction below: with a buffer smaller than the header the unsigned result
    // would wrap to a huge room.
    if (r.size() < sizeof(VX_PD_LIST))
        return KVSIM_ST_INVALID_SIZE;
    // The header reports every drive; the entries are written as far as
    // whole entries fit in the caller's buffer.
    VX_PD_LIST head;
    // count and size describe the full list, so a caller whose buffer was too small can read the
    // size it needs and ask again.
    head.count = (U32)drives.size();
    head.size = (U32)(sizeof(VX_PD_LIST) + sizeof(VX_PD_ADDRESS) * drives.size());
    r.writeRecord(head);
    // Integer division drops a partial entry: with space for two and a half entries and five
    // drives, count says 5 and two entries are copied.
    size_t room = (r.size() - sizeof(VX_PD_LIST)) / sizeof(VX_PD_ADDRESS);
    U8* out = r.data() + sizeof(VX_PD_LIST);
    for (size_t i = 0; i < drives.size() && i < room; i++)
        memcpy(out + i * sizeof(VX_PD_ADDRESS), &drives[i].entry, sizeof(VX_PD_ADDRESS));
    return KVSIM_ST_OK;
}

U32 getPdInfo(Request& r)
{
    Drive* d = r.ctrl->drives.find(r.rec.pdRef.deviceId);
    if (!d)
        return KVSIM_ST_INVALID_DEVICE;
    r.writeRecord(d->info);
    return KVSIM_ST_OK;
}

U32 getPdAllowedOps(Request& r)
{
    Drive* d = r.ctrl->drives.find(r.rec.pdRef.deviceId);
    if (!d)
        return KVSIM_ST_INVALID_DEVICE;
    // This word is held apart from info.allowedOps, so a fixture can make the two commands answer
    // differently.
    r.writeRecord(d->allowed);
    return KVSIM_ST_OK;
}

// Shared by the record's word and the separate answer, so both accept the same names; locate, bit
// 11, is 0x800.
const std::initializer_list<Obj::Bit> kAllowedOpsBits = {
    {"makeOnline", 0},     {"makeOffline", 1},       {"makeFailed", 2},
    {"makeBad", 3},        {"makeUnconfigured", 4},  {"makeSpare", 5},
    {"removeSpare", 6},    {"replaceMissing", 7},    {"markMissing", 8},
    {"startRebuild", 9},   {"stopRebuild", 10},      {"locate", 11},
    {"pdClear", 12},       {"foreignImportNotAllowed", 13}, {"startCopyBack", 14},
    {"stopCopyBack", 15},  {"fwDownloadNotAllowed", 16},    {"reprovision", 17},
    {"makeSystem", 18},
};

// A list of up to two SAS addresses (numbers or "0x..." texts).
void sasAddresses(Obj& o, U64 (&out)[2])
{
    const json* v = o.raw("sasAddr");
    if (!v)
        return;
    if (!v->is_array() || v->size() > 2)
        throw FixtureError(o.field("sasAddr") + ": expected a list of at most two addresses");
    for (size_t i = 0; i < v->size(); i++) {
        // Each element is wrapped in a one-key object so that Obj's own number reading handles it,
        // with a path such as sasAddr[1] for errors.
        json one = {{"sasAddr", (*v)[i]}};
        Obj e(one, o.field("sasAddr") + "[" + std::to_string(i) + "]");
        U64 a = 0;
        e.num("sasAddr", a);
        out[i] = a;
    }
}

void parseDrive(Obj& o, Drive& d)
{
    VX_PD_INFO& p = d.info;
    p.enclDeviceId = 0xFFFF;  // no enclosure unless the fixture names one
    o.numAt("deviceId", &p.ref.deviceId, 2);
    o.numAt("seqNum", &p.ref.seqNum, 2);
    o.text("vendorID", (char*)p.inquiry.vendorID, sizeof p.inquiry.vendorID);
    o.text("productID", (char*)p.inquiry.productID, sizeof p.inquiry.productID);
    o.text("productRevLevel", (char*)p.inquiry.productRevLevel, sizeof p.inquiry.productRevLevel);
    o.num("notSupported", p.notSupported);
    o.num("notCertified", p.notCertified);
    o.num("scsiDevType", p.scsiDevType);
    // Has to follow the reading of scsiDevType. The mask keeps the low five bits: 0x2D gives 0x0D.
    p.inquiryHeader[0] = p.scsiDevType & 0x1F;  // peripheral device type
    o.numAt("connectedPortBitmap", &p.connectedPortBitmap, 1);
    o.numAt("connectedPortNumbers", &p.connectedPortNumbers, 1);
    o.num("deviceSpeed", p.deviceSpeed);
    o.numAt("mediaErrCount", &p.mediaErrCount, 4);
    o.numAt("otherErrCount", &p.otherErrCount, 4);
    o.numAt("predFailCount", &p.predFailCount, 4);
    o.numAt("lastPredFailEventSeqNum", &p.lastPredFailEventSeqNum, 4);
    o.numAt("fwState", &p.fwState, 2);
    o.num("disabledForRemoval", p.disabledForRemoval);
    o.num("linkSpeed", p.linkSpeed);
    o.bits("pdType", &p.state.pdType, 2,
           {{"forcedPDGUID", 0}, {"inVD", 1}, {"isGlobalSpare", 2}, {"isSpare", 3}, {"isForeign", 4}});
    // intf lies in the same word as the flags above, so it is set after them; read earlier, a
    // pdType given as a number would overwrite it. Without the key, the word's own value stays.
    if (o.has("intf")) {
        U8 intf = 0;
        o.num("intf", intf);
        if (intf > 15)
            throw FixtureError(o.field("intf") + ": value out of range");
        p.state.pdType.intf = intf;
    }
    o.optObj("pathInfo", [&](Obj& pi) {
        pi.num("count", p.pathInfo.count);
        pi.num("isPathBroken", p.pathInfo.isPathBroken);
        // Starts at zero, so a path with one address stores 0 as the second.
        U64 addr[2] = {0, 0};
        sasAddresses(pi, addr);
        memcpy(p.pathInfo.sasAddr, addr, sizeof addr);
    });
    o.numAt("rawSize", &p.rawSize, 8);
    o.numAt("nonCoercedSize", &p.nonCoercedSize, 8);
    o.numAt("coercedSize", &p.coercedSize, 8);
    o.numAt("enclDeviceId", &p.enclDeviceId, 2);
    o.num("enclIndex", p.enclIndex);
    o.numAt("slotNumber", &p.slotNumber, 1);
    o.optObj("progress", [&](Obj& g) {
        g.bits("active", &p.progInfo.active, 4, {{"rbld", 0}, {"patrol", 1}, {"clear", 2}, {"copyBack", 3}});
        g.numAt("rbld", &p.progInfo.rbld, 4);
        g.numAt("patrol", &p.progInfo.patrol, 4);
        g.numAt("clear", &p.progInfo.clear, 4);
    });
    o.num("badBlockTableFull", p.badBlockTableFull);
    o.num("unusableInCurrentConfig", p.unusableInCurrentConfig);
    o.num("powerState", p.powerState);
    o.num("enclPosition", p.enclPosition);
    o.bits("allowedOps", &p.allowedOps, 4, kAllowedOpsBits);
    o.numAt("copyBackPartnerId", &p.copyBackPartnerId, 2);
    o.numAt("enclPartnerDeviceId", &p.enclPartnerDeviceId, 2);
    o.bits("security", &p.security, 2,
           {{"fdeCapable", 0}, {"fdeEnabled", 1}, {"secured", 2}, {"locked", 3}, {"foreign", 4}, {"needsEKM", 5}});
    o.num("mediaType", p.mediaType);
    o.num("satBridgeExists", p.satBridgeExists);
    o.num("interfaceType", p.interfaceType);

    // The allowed-operations answer is the record's word unless given.
    d.allowed = p.allowedOps;
    o.bits("allowed_ops", &d.allowed, 4, kAllowedOpsBits);

    // The list entry repeats the record's fields unless given otherwise.
    VX_PD_ADDRESS& e = d.entry;
    // Copied only now that the whole record is read; an earlier copy would miss the fixture's
    // values.
    e.deviceId = p.ref.deviceId;
    e.enclDeviceId = p.enclDeviceId;
    e.scsiDevType = p.scsiDevType;
    e.connectedPortBitmap = p.connectedPortBitmap;
    memcpy(e.sasAddr, p.pathInfo.sasAddr, sizeof e.sasAddr);
    // Only these three fields can differ from the record; the device id and the addresses in the
    // list match it.
    o.optObj("list_entry", [&](Obj& le) {
        le.numAt("enclDeviceId", &e.enclDeviceId, 2);
        le.num("scsiDevType", e.scsiDevType);
        le.numAt("connectedPortBitmap", &e.connectedPortBitmap, 1);
    });
}

}  // namespace

void addDrivesCommands(HandlerTable& t)
{
    t[KV_GET_PD_LIST] = getPdList;
    t[KV_GET_PD_INFO] = getPdInfo;
    t[KV_GET_PD_ALLOWED_OPS] = getPdAllowedOps;
}

// "drives": [{fields of VX_PD_INFO by name, "progress": {...},
// "allowed_ops": the answer of KV_GET_PD_ALLOWED_OPS, "list_entry": {...}}].
void parseDrives(Obj& controller, Controller& c)
{
    controller.each("drives", [&](Obj& o, size_t) {
        // The drive is added first and then filled in place; the reference stays valid because
        // parseDrive adds nothing to the list.
        c.drives.list.emplace_back();
        parseDrive(o, c.drives.list.back());
    });
}

}  // namespace kvsim
