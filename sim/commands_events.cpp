// Commands of the events concern: registration for events, its cancelling,
// the event log information; the fixture's event logs and timeline.
#include "core.h"

namespace kvsim {
namespace {

// Handles event registration, its removal and the event log information, and turns the fixture's
// timeline into event records. The registrations, the id counter and the timeline are shared
// through the host's event model, while the log information belongs to one controller. registerAen
// adds an entry to the registrations and unregisterAen removes it by the id that was handed out.
// The timeline names controllers by library and number, so the controllers must be loaded before
// it is parsed.
U32 registerAen(Request& r)
{
    const KV_REG_AEN_INPUT_T* in = (const KV_REG_AEN_INPUT_T*)r.rec.pCmdParam;
    if (!in)
        return KVSIM_ST_INVALID_PARAM;
    // Logged before the checks that follow, so that registrations they refuse are recorded too.
    r.keepExtra(in, sizeof *in);
    // count is checked before the loop uses it to index the input's array and to fill the
    // answer's.
    if (in->count > KV_MAX_REG_AEN_CTRL || !in->pFunc)
        return KVSIM_ST_INVALID_PARAM;
    if (r.size() < sizeof(KV_REG_AEN_OUTPUT_T))
        return KVSIM_ST_INVALID_SIZE;
    // Built locally and added to regs only at the end: if the third of four controllers is
    // unknown, nothing is registered and no id is used up.
    Registration reg;
    reg.lib = r.lib;
    reg.fn = in->pFunc;
    KV_REG_AEN_OUTPUT_T out{};
    for (U32 i = 0; i < in->count; i++) {
        const KV_REG_AEN_INFO_T& e = in->regAenInfo[i];
        // The second library registers the controllers of both.
        if (!r.host.libs[0].find(e.ctrlId) && !r.host.libs[1].find(e.ctrlId))
            return KVSIM_ST_INVALID_CONTROLLER;
        reg.entries.push_back(e);
        out.regCtrlId[out.regCtrlCount++] = e.ctrlId;
    }
    HostEventModel& ev = r.host.events;
    reg.uniqueId = ev.nextUniqueId++;
    out.uniqueId = reg.uniqueId;
    ev.regs.push_back(reg);
    r.writeRecord(out);
    // Called last, when the entry is in regs and the answer with its id has been written.
    eventsRegistered(r.host);
    return KVSIM_ST_OK;
}

U32 unregisterAen(Request& r)
{
    std::vector<Registration>& regs = r.host.events.regs;
    U32 id = r.rec.cmdParam_4b[0];
    for (auto it = regs.begin(); it != regs.end(); ++it)
        if (it->uniqueId == id) {
            // erase invalidates the iterator, so the loop is left here. The entry is gone before
            // the wait, and an id given a second time is answered as an invalid parameter.
            regs.erase(it);
            eventsWaitNoDelivery();
            return KVSIM_ST_OK;
        }
    return KVSIM_ST_INVALID_PARAM;
}

U32 getEventLogInfo(Request& r)
{
    r.writeRecord(r.ctrl->events.info);
    return KVSIM_ST_OK;
}

void parsePd(Obj& o, VX_EVT_ARG_PD& pd)
{
    o.numAt("deviceId", &pd.deviceId, 2);
    o.numAt("enclIndex", &pd.enclIndex, 1);
    o.numAt("slotNumber", &pd.slotNumber, 1);
}

// Argument keys, each writing its view of the argument area; "args" gives
// raw bytes first, for records no view describes.
void parseArgs(Obj& o, VX_EVT_ARGS& a)
{
    std::vector<U8> raw;
    // Named keys read later overwrite their part of these bytes; a shorter list leaves the rest of
    // the area as it was.
    if (o.bytes("args", raw)) {
        if (raw.size() > sizeof a.b)
            throw FixtureError(o.field("args") + ": more than 96 bytes");
        memcpy(a.b, raw.data(), raw.size());
    }
    o.numAt("rate", &a.rate, 4);
    o.text("text", a.str, sizeof a.str);
    o.numAt("ld", &a.ld.ldNum, 2);
    o.optObj("pd", [&](Obj& p) { parsePd(p, a.pd); });
    o.numAt("prevState", &a.ldState.prevState, 4);
    o.numAt("newState", &a.ldState.newState, 4);
    std::vector<U8> b;
    if (o.bytes("cdb", b)) {
        if (b.size() > sizeof a.cdbSense.cdb)
            throw FixtureError(o.field("cdb") + ": more than 16 bytes");
        memcpy(a.cdbSense.cdb, b.data(), b.size());
        // A 6-byte cdb sets the length to 6, unless cdbLength below replaces it.
        a.cdbSense.cdbLength = (U8)b.size();
    }
    if (o.bytes("sense", b)) {
        if (b.size() > sizeof a.cdbSense.sense)
            throw FixtureError(o.field("sense") + ": more than 64 bytes");
        memcpy(a.cdbSense.sense, b.data(), b.size());
        a.cdbSense.senseLength = (U8)b.size();
    }
    o.numAt("cdbLength", &a.cdbSense.cdbLength, 1);  // as the record says, for hostile lengths
    o.numAt("senseLength", &a.cdbSense.senseLength, 1);
    o.optObj("pdAddr", [&](Obj& p) {
        p.numAt("deviceId", &a.pdAddr.deviceId, 2);
        p.numAt("enclDeviceId", &a.pdAddr.enclDeviceId, 2);
        p.numAt("enclIndex", &a.pdAddr.enclIndex, 1);
        p.numAt("slotNumber", &a.pdAddr.slotNumber, 1);
        const json* sas = p.raw("sasAddr");
        if (sas) {
            if (!sas->is_array() || sas->size() > 2)
                throw FixtureError(p.field("sasAddr") + ": expected a list of at most two addresses");
            for (size_t i = 0; i < sas->size(); i++) {
                json one = {{"a", (*sas)[i]}};
                Obj e(one, p.field("sasAddr") + "[" + std::to_string(i) + "]");
                e.numAt("a", &a.pdAddr.sasAddr[i], 8);
            }
        }
    });
    // This path and address belong to a view separate from pdAddr and its address list; the views
    // lie over the same area, so an event normally uses one.
    o.numAt("path", &a.pdPathInfo.path, 4);
    o.numAt("sasAddr", &a.pdPathInfo.sasAddr, 8);
    o.text("fru", a.pdFRU.FRU, sizeof a.pdFRU.FRU);
}

}  // namespace

TimelineEvent parseTimelineEvent(Obj& o, Host& h)
{
    TimelineEvent t;
    o.num("at_ms", t.atMs);
    // Without the two keys the event goes to controller 0 of library 1.
    int lib = 1;
    U32 number = 0;
    o.num("library", lib);
    o.num("controller", number);
    if (lib != 1 && lib != 2)
        throw FixtureError(o.field("library") + ": expected 1 or 2");
    Controller* ctrl = nullptr;
    for (Controller& c : h.lib(lib).controllers)
        if (KV_CTRL_NUMBER(c.id) == number)
            ctrl = &c;
    if (!ctrl)
        throw FixtureError(o.field("controller") + ": no controller " + std::to_string(number) + " on library " +
                           std::to_string(lib));
    KV_EVENT_DETAIL_T& r = t.rec;
    r.ctrlId = ctrl->id;
    o.numAt("status", &r.status, 2);
    VX_EVT_DETAIL& d = r.evtDetail;
    // A missing code is refused here by name, because an event record without one would say
    // nothing about what happened.
    if (!o.has("code"))
        throw FixtureError("missing field " + o.field("code"));
    o.numAt("code", &d.code, 4);
    o.numAt("seq", &d.seqNum, 4);
    o.numAt("timeStamp", &d.timeStamp, 4);
    o.numAt("class", &d.cl.evtClass, 1);
    o.numAt("locale", &d.cl.locale, 2);
    o.text("description", d.description, sizeof d.description);
    parseArgs(o, d.args);
    const json* change = o.raw("change");
    if (change) {
        if (!change->is_object())
            throw FixtureError(o.field("change") + ": expected an object");
        t.hasChange = true;
        t.change = *change;
        // Refuse a change that does not make a valid controller now, not
        // when it is delivered.
        Controller trial;
        // The change is merged with the controller's source as loaded and parsed into a trial that
        // is then dropped; only the error matters. Changes from earlier timeline entries are not
        // included.
        parseControllerJson(mergedSource(*ctrl, t.change), trial, lib, o.field("change"));
    }
    return t;
}

void addEventsCommands(HandlerTable& t)
{
    t[KV_REGISTER_AEN] = registerAen;
    t[KV_UNREGISTER_AEN] = unregisterAen;
    t[KV_GET_EVENT_LOG_INFO] = getEventLogInfo;
}

// "event_log": {"newestSeqNum": n, ...} of a controller.
void parseEvents(Obj& controller, Controller& c)
{
    // Fills the record that getEventLogInfo returns as it stands.
    controller.optObj("event_log", [&](Obj& o) {
        VX_EVT_LOG_INFO& l = c.events.info;
        o.numAt("newestSeqNum", &l.newestSeqNum, 4);
        o.numAt("oldestSeqNum", &l.oldestSeqNum, 4);
        o.numAt("clearSeqNum", &l.clearSeqNum, 4);
        o.numAt("shutdownSeqNum", &l.shutdownSeqNum, 4);
        o.numAt("bootSeqNum", &l.bootSeqNum, 4);
    });
}

// "timeline": [{"at_ms", "library", "controller", "code", "class",
// "locale", "description", argument keys, "change"}] at host level.
void parseHostEvents(Obj& host, Host& h)
{
    // Events are kept in the order of the fixture; at_ms does not sort them here.
    host.each("timeline", [&](Obj& o, size_t) { h.events.timeline.push_back(parseTimelineEvent(o, h)); });
}

}  // namespace kvsim
