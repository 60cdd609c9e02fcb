// Commands of the volumes concern: the logical drive list, information and
// properties (KV_SET_LD_PROPERTIES changes the model), and the controller's
// configuration of arrays, logical drives and spares.
#include "core.h"

namespace kvsim {
namespace {

// Looks up the drive by the target id in the request's reference; the sequence number there is not
// compared. Null means that the controller has no such drive, and callers turn that into
// KVSIM_ST_INVALID_DEVICE. dispatch has already filled in r.ctrl for commands that are not library
// commands.
VirtualDrive* addressed(Request& r)
{
    return r.ctrl->volumes.find(r.rec.ldRef.targetId);
}

// Builds the list from each drive's `entry`, not from its `info`. The two hold copies of the same
// size, state and reference, which parseVirtualDrive sets together, so a change to one has to be
// made to the other as well.
U32 getLdList(Request& r)
{
    VX_LD_LIST list;
    // Entries past the last drive stay zero in the record sent back.
    memset(&list, 0, sizeof list);
    const std::vector<VirtualDrive>& drives = r.ctrl->volumes.drives;
    list.ldCount = (U32)drives.size();
    // The index limit matches the one parseVolumes enforces when it loads the drives, so a host
    // from a fixture is listed whole.
    for (size_t i = 0; i < drives.size() && i < VX_MAX_LDS; i++)
        list.ldList[i] = drives[i].entry;
    r.writeRecord(list);
    return KVSIM_ST_OK;
}

U32 getLdInfo(Request& r)
{
    VirtualDrive* d = addressed(r);
    if (!d)
        return KVSIM_ST_INVALID_DEVICE;
    r.writeRecord(d->info);
    return KVSIM_ST_OK;
}

// Answers with the properties nested in the drive's information. getLdInfo and getConfig send the
// same bytes as part of larger records, so a write by setLdProperties shows up in all three
// answers.
U32 getLdProperties(Request& r)
{
    VirtualDrive* d = addressed(r);
    if (!d)
        return KVSIM_ST_INVALID_DEVICE;
    r.writeRecord(d->info.ldConfig.properties);
    return KVSIM_ST_OK;
}

// Takes every byte after the reference; the drive keeps its own reference.
U32 setLdProperties(Request& r)
{
    // The size is tested before anything else because the copy below reads a full VX_LD_PROPERTIES
    // from the request. A short buffer is therefore refused even when the target id is unknown
    // too.
    if (r.size() < sizeof(VX_LD_PROPERTIES))
        return KVSIM_ST_INVALID_SIZE;
    VirtualDrive* d = addressed(r);
    if (!d)
        return KVSIM_ST_INVALID_DEVICE;
    // Tested before the copy, so a refused write leaves the drive's properties untouched.
    if (d->readOnly)
        return KVSIM_ST_INVALID_PARAM;
    VX_LD_PROPERTIES& prop = d->info.ldConfig.properties;
    // The copy below overwrites the whole record, reference included. Saving the reference and
    // putting it back keeps the drive's identity equal to `entry.ref`, whatever the caller sent in
    // that field.
    VX_LD_REF ref = prop.ldRef;
    memcpy(&prop, r.data(), sizeof prop);
    prop.ldRef = ref;
    return KVSIM_ST_OK;
}

// Header, arrays, logical drive configurations, spares; `size` is the
// whole, so that a caller with a short buffer reads again.
U32 getConfig(Request& r)
{
    const VolumeModel& v = r.ctrl->volumes;
    // Sized in full before any copying, since the code below writes through a bare pointer. With 2
    // arrays, 1 drive and no spares the buffer is the header plus two VX_ARRAY plus one
    // VX_LD_CONFIG.
    std::vector<U8> out(sizeof(VX_CONFIG_DATA) + v.arrays.size() * sizeof(VX_ARRAY) +
                        v.drives.size() * sizeof(VX_LD_CONFIG) + v.spares.size() * sizeof(VX_SPARE));
    VX_CONFIG_DATA head;
    memset(&head, 0, sizeof head);
    head.size = (U32)out.size();
    head.arrayCount = (U16)v.arrays.size();
    // The element sizes go out next to the counts, so a reader can step from section to section:
    // the drives start arrayCount * arraySize bytes after the header.
    head.arraySize = sizeof(VX_ARRAY);
    head.logDrvCount = (U16)v.drives.size();
    head.logDrvSize = sizeof(VX_LD_CONFIG);
    head.sparesCount = (U16)v.spares.size();
    head.sparesSize = sizeof(VX_SPARE);
    U8* p = out.data();
    memcpy(p, &head, sizeof head);
    p += sizeof head;
    // The three loops must keep the order arrays, drives, spares, and copy exactly the types
    // counted in the allocation above; otherwise `p` would leave the buffer or the header's counts
    // would describe the wrong sections.
    for (const VX_ARRAY& a : v.arrays) {
        memcpy(p, &a, sizeof a);
        p += sizeof a;
    }
    for (const VirtualDrive& d : v.drives) {
        memcpy(p, &d.info.ldConfig, sizeof d.info.ldConfig);
        p += sizeof d.info.ldConfig;
    }
    for (const VX_SPARE& s : v.spares) {
        memcpy(p, &s, sizeof s);
        p += sizeof s;
    }
    r.write(out.data(), out.size());
    return KVSIM_ST_OK;
}

// ---- fixture ------------------------------------------------------------------

// A list whose elements are numbers or objects: a number n stands for
// {key: n}.
void eachNumberOrObject(Obj& o, const char* listKey, const char* key, const std::function<void(Obj&, size_t)>& f)
{
    // An absent list is not an error: `f` is not called, and the caller's count stays 0.
    const json* v = o.raw(listKey);
    if (!v)
        return;
    if (!v->is_array())
        throw FixtureError(o.field(listKey) + ": expected a list");
    for (size_t i = 0; i < v->size(); i++) {
        // With the key "deviceId", the list [5, {"deviceId": 6, "seqNum": 1}] is read as
        // {"deviceId": 5} followed by the object as given, so `f` handles one form only.
        json wrapped = (*v)[i].is_object() ? (*v)[i] : json{{key, (*v)[i]}};
        Obj e(wrapped, o.field(listKey) + "[" + std::to_string(i) + "]");
        f(e, i);
        e.done();
    }
}

void parseArray(Obj& o, VX_ARRAY& a)
{
    memset(&a, 0, sizeof a);
    o.numAt("arrayRef", &a.arrayRef, sizeof a.arrayRef);
    o.numAt("size", &a.size, sizeof a.size);
    size_t members = 0;
    eachNumberOrObject(o, "drives", "deviceId", [&](Obj& m, size_t i) {
        // Thrown before the element is touched, because `i` indexes the fixed member table of the
        // record.
        if (i >= VX_MAX_ARRAY_PDS)
            throw FixtureError(o.field("drives") + ": more than 32 members");
        VX_ARRAY_PD& pd = a.pd[i];
        m.numAt("deviceId", &pd.ref.deviceId, sizeof pd.ref.deviceId);
        m.numAt("seqNum", &pd.ref.seqNum, sizeof pd.ref.seqNum);
        m.numAt("fwState", &pd.fwState, sizeof pd.fwState);
        m.num("enclPd", pd.encl.pd);
        m.num("slot", pd.encl.slot);
        // Elements arrive in order, so after the last one this is the length of the list; with no
        // list it stays 0.
        members = i + 1;
    });
    // The list's length goes in first as the default, and a "numDrives" key then replaces it.
    // Virtual drives add up this final number, not the length of the list.
    a.numDrives = (U8)members;
    o.num("numDrives", a.numDrives);  // a count that differs from the list
}

void parseSpare(Obj& o, VX_SPARE& s)
{
    memset(&s, 0, sizeof s);
    o.numAt("deviceId", &s.ref.deviceId, sizeof s.ref.deviceId);
    o.numAt("seqNum", &s.ref.seqNum, sizeof s.ref.seqNum);
    // The numbers are bit positions: "dedicated" and "revertible" together give 1 + 2 = 3.
    o.bits("spareType", &s.spareType.type, 1, {{"dedicated", 0}, {"revertible", 1}, {"enclAffinity", 2}});
    size_t refs = 0;
    eachNumberOrObject(o, "arrayRefs", "arrayRef", [&](Obj& e, size_t i) {
        if (i >= VX_MAX_SPARE_ARRAYS)
            throw FixtureError(o.field("arrayRefs") + ": more than 16 arrays");
        e.numAt("arrayRef", &s.arrayRef[i], sizeof s.arrayRef[i]);
        refs = i + 1;
    });
    // Same scheme as for arrays: the number of listed references is the default, and an explicit
    // "arrayCount" replaces it.
    s.arrayCount = (U8)refs;
    o.num("arrayCount", s.arrayCount);
}

// Fills one drive from its fixture object. The caller must have set the default target id in
// `d.entry` and must pass arrays that are already parsed, since the drive count is worked out from
// them.
void parseVirtualDrive(Obj& o, VirtualDrive& d, const std::vector<VX_ARRAY>& arrays)
{
    VX_LD_INFO& info = d.info;
    VX_LD_PROPERTIES& prop = info.ldConfig.properties;
    VX_LD_PARAMETERS& params = info.ldConfig.params;

    o.num("targetId", d.entry.ref.targetId);
    o.numAt("seqNum", &d.entry.ref.seqNum, sizeof d.entry.ref.seqNum);
    o.numAt("size", &d.entry.size, sizeof d.entry.size);
    // getLdList reports the size from `entry` and getLdInfo from `info`, so both copies are set.
    info.size = d.entry.size;
    o.boolean("readOnly", d.readOnly);
    o.num("state", params.state);
    // "state" is a key of the drive itself, not of "params"; this copy makes the list agree with
    // the configuration.
    d.entry.state = params.state;
    o.text("name", prop.name, sizeof prop.name);
    o.numAt("clusterOwnerDeviceId", &info.clusterOwnerDeviceId, sizeof info.clusterOwnerDeviceId);
    o.bits("allowedOps", &info.allowedOps.w, 4,
           {{"startFGI", 0}, {"stopFGI", 1}, {"startCC", 2}, {"stopCC", 3}, {"startRecon", 4}, {"deleteLD", 5},
            {"secure", 6}, {"enableSnapshot", 7}, {"disableSnapshot", 8}, {"rollbackPIT", 9},
            {"createPITView", 10}, {"deleteView", 11}, {"enableAutoSnapshot", 12},
            {"disableAutoSnapshot", 13}, {"SSCCacheable", 14}});

    o.optObj("properties", [&](Obj& p) {
        p.num("defaultCachePolicy", prop.defaultCachePolicy.b);
        p.num("currentCachePolicy", prop.currentCachePolicy.b);
        p.num("accessPolicy", prop.accessPolicy);
        p.num("diskCachePolicy", prop.diskCachePolicy);
        p.num("noBGI", prop.noBGI);
        p.num("flags", prop.flags);
    });

    // Spans, then the parameters: the span depth and the drive count
    // follow from the spans and their arrays unless given.
    size_t spans = 0;
    // Wider than the U8 field it ends up in, so that the sum over several spans cannot wrap before
    // it is capped.
    unsigned drives = 0;
    o.each("spans", [&](Obj& s, size_t j) {
        if (j >= VX_MAX_SPANS)
            throw FixtureError(o.field("spans") + ": more than 8 spans");
        VX_SPAN& span = info.ldConfig.span[j];
        s.numAt("startBlock", &span.startBlock, sizeof span.startBlock);
        s.numAt("numBlocks", &span.numBlocks, sizeof span.numBlocks);
        s.numAt("arrayRef", &span.arrayRef, sizeof span.arrayRef);
        U8 state = 0;
        // Whether the key is present matters, not its value: "state": 0 gives state 0 with
        // stateValid 1, while no key gives state 0 with stateValid 0.
        bool valid = s.has("state");
        s.num("state", state);
        // Keeps the low seven bits, so 0x83 is stored as 3.
        span.state = state & 0x7F;
        span.stateValid = valid ? 1 : 0;
        // Adds the members of the array this span refers to; a reference that matches no array
        // adds nothing. Two spans on two arrays of 4 drives each give 8 drives and a span depth of
        // 2.
        for (const VX_ARRAY& a : arrays)
            if (a.arrayRef == span.arrayRef)
                drives += a.numDrives;
        spans = j + 1;
    });
    params.spanDepth = (U8)spans;
    // Capped, not truncated: a sum of 300 becomes 255, where a plain cast would give 44.
    params.numDrives = (U8)(drives > 255 ? 255 : drives);
    // Read after the derived values are stored, so "numDrives" and "spanDepth" given here win over
    // them.
    o.optObj("params", [&](Obj& p) {
        p.num("PRL", params.PRL);
        p.num("RLQ", params.RLQ);
        p.num("SRL", params.SRL);
        p.num("stripeSize", params.stripeSize);
        p.num("numDrives", params.numDrives);
        p.num("spanDepth", params.spanDepth);
        p.num("initState", params.initState);
        p.num("isConsistent", params.isConsistent);
        p.num("isMorphing", params.isMorphing);
        p.num("encryptionType", params.encryptionType);
        p.num("isCachePinned", params.isCachePinned);
        p.num("badBlocksExist", params.badBlocksExist);
        p.num("snapshotEnabled", params.snapshotEnabled);
        p.num("notReady", params.notReady);
        p.num("isSSCD", params.isSSCD);
    });

    // Running operations: a progress word given marks its operation active;
    // "active" sets the bits as given.
    o.optObj("progress", [&](Obj& p) {
        VX_LD_PROGRESS& prog = info.progInfo;
        struct {
            const char* key;
            VX_PROGRESS* word;
            unsigned bit;
        } ops[] = {{"cc", &prog.cc, 0}, {"bgi", &prog.bgi, 1}, {"fgi", &prog.fgi, 2}, {"recon", &prog.recon, 3}};
        for (auto& op : ops)
            if (p.has(op.key)) {
                p.numAt(op.key, &op.word->w, 4);
                // A "bgi" key alone sets bit 1, adding 2 to the word. The bit numbers must agree
                // with the names listed for "active" below.
                prog.active.w |= 1u << op.bit;
            }
        p.bits("active", &prog.active.w, 4, {{"cc", 0}, {"bgi", 1}, {"fgi", 2}, {"recon", 3}});
    });
    // Copied last, once the target id and sequence number have been read, so the properties carry
    // the same reference as the list entry.
    prop.ldRef = d.entry.ref;
}

}  // namespace

void addVolumesCommands(HandlerTable& t)
{
    t[KV_GET_LD_LIST] = getLdList;
    t[KV_GET_LD_INFO] = getLdInfo;
    t[KV_GET_LD_PROPERTIES] = getLdProperties;
    t[KV_SET_LD_PROPERTIES] = setLdProperties;
    t[KV_GET_CONFIG] = getConfig;
}

// "virtual_drives" entries may say "readOnly": true, so that their property
// writes are refused.
// "arrays": [{arrayRef, size, drives: [device id or {deviceId, seqNum,
// fwState, enclPd, slot}], numDrives}]; "spares": [{deviceId, seqNum,
// spareType, arrayRefs: [..], arrayCount}]; "virtual_drives": [{targetId,
// seqNum, size, state, name, clusterOwnerDeviceId, allowedOps, properties,
// spans: [{startBlock, numBlocks, arrayRef, state}], params, progress}].
// Sizes and blocks are in 512-byte blocks.
void parseVolumes(Obj& controller, Controller& c)
{
    VolumeModel& v = c.volumes;
    // Arrays have to be read before the virtual drives, whose drive counts are summed from
    // `v.arrays`.
    controller.each("arrays", [&](Obj& o, size_t) {
        v.arrays.emplace_back();
        parseArray(o, v.arrays.back());
    });
    controller.each("spares", [&](Obj& o, size_t) {
        v.spares.emplace_back();
        parseSpare(o, v.spares.back());
    });
    controller.each("virtual_drives", [&](Obj& o, size_t i) {
        // Also keeps `i` small enough for the U8 default target id below.
        if (i >= VX_MAX_LDS)
            throw FixtureError(controller.field("virtual_drives") + ": more than 64 virtual drives");
        v.drives.emplace_back();
        VirtualDrive& d = v.drives.back();
        // The position in the list is the default id; a "targetId" key replaces it while parsing.
        d.entry.ref.targetId = (U8)i;
        parseVirtualDrive(o, d, v.arrays);
        // The drive is already in the list, so a lookup of its id must lead back to it. Defaults
        // can clash as well: if the first entry asks for id 1 and the second gives none, the
        // second defaults to 1 and is refused.
        if (v.find(d.entry.ref.targetId) != &d)
            throw FixtureError(o.field("targetId") + ": target id used twice");
    });
}

}  // namespace kvsim
