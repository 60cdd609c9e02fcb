// Commands of the enclosures concern: the enclosure list of a controller and
// the element status of one enclosure.
#include "core.h"

namespace kvsim {
namespace {

U32 getEnclList(Request& r)
{
    const std::vector<Enclosure>& list = r.ctrl->enclosures.list;
    VX_ENCL_LIST out;
    memset(&out, 0, sizeof out);
    out.count = (U32)list.size();
    for (size_t i = 0; i < list.size() && i < VX_MAX_ENCL; i++)
        out.encl[i] = list[i].info;
    r.writeRecord(out);
    return KVSIM_ST_OK;
}

void putEntries(std::vector<U8>& buf, const std::vector<EnclosureElement>& elements)
{
    for (const EnclosureElement& e : elements) {
        buf.insert(buf.end(), e.ses, e.ses + 4);
        U8 code[4];
        memcpy(code, &e.status, 4);
        buf.insert(buf.end(), code, code + 4);
    }
}

// The header with the true counts, then the entries; what does not fit the
// caller's buffer is cut off.
U32 getEnclStatus(Request& r)
{
    Enclosure* e = r.ctrl->enclosures.find(r.rec.enclRef.deviceId);
    if (!e)
        return KVSIM_ST_INVALID_DEVICE;
    KV_ENCL_STATUS_T head;
    memset(&head, 0, sizeof head);
    head.slotCount = (U32)e->slots.size();
    head.psCount = (U32)e->powerSupplies.size();
    head.fanCount = (U32)e->fans.size();
    head.tsCount = (U32)e->tempSensors.size();
    head.alarmCount = (U32)e->alarms.size();
    head.simCount = (U32)e->sims.size();
    U32 entries = head.slotCount + head.psCount + head.fanCount + head.tsCount + head.alarmCount + head.simCount;
    head.size = (U32)sizeof head + entries * (U32)sizeof(KV_ENCL_ELEMENT_STATUS_T);

    std::vector<U8> buf((const U8*)&head, (const U8*)&head + sizeof head);
    putEntries(buf, e->slots);
    putEntries(buf, e->powerSupplies);
    putEntries(buf, e->fans);
    putEntries(buf, e->tempSensors);
    putEntries(buf, e->alarms);
    putEntries(buf, e->sims);
    r.write(buf.data(), buf.size());
    return KVSIM_ST_OK;
}

// Each element of a list: "ses" (4 bytes), "status", and the keys that
// `more` reads for its kind.
void parseElements(Obj& o, const char* key, std::vector<EnclosureElement>& out,
                   const std::function<void(Obj&, size_t, EnclosureElement&)>& more = nullptr)
{
    o.each(key, [&](Obj& el, size_t j) {
        EnclosureElement e;
        std::vector<U8> ses;
        if (el.bytes("ses", ses)) {
            if (ses.size() != 4)
                throw FixtureError(el.field("ses") + ": expected 4 bytes");
            memcpy(e.ses, ses.data(), 4);
        }
        el.num("status", e.status);
        if (more)
            more(el, j, e);
        out.push_back(e);
    });
    if (out.size() > 255)
        throw FixtureError(o.field(key) + ": more than 255 elements");
}

// The list record's count: the number of elements unless the fixture sets it.
void count(Obj& o, const char* key, U8& field, size_t elements)
{
    field = (U8)elements;
    o.num(key, field);
}

void parseEnclosure(Obj& o, Enclosure& e)
{
    VX_ENCL_INFO& info = e.info;
    o.num("deviceId", info.deviceId);
    o.num("index", info.index);
    o.num("isFault", info.isFault);
    o.num("type", info.type);
    o.num("enclPosition", info.enclPosition);
    o.num("enclConnectorIndex", info.enclConnectorIndex);
    o.num("slotOffset", info.slotOffset);

    // A slot without "pdId" holds no drive.
    size_t drives = 0;
    parseElements(o, "slots", e.slots, [&](Obj& el, size_t j, EnclosureElement&) {
        if (!el.has("pdId"))
            return;
        size_t at = info.slotOffset + j;
        if (at >= VX_MAX_ENCL_SLOTS)
            throw FixtureError(el.field("pdId") + ": slot beyond the 64 drive ids");
        el.num("pdId", info.pdId[at]);
        drives++;
    });
    parseElements(o, "power_supplies", e.powerSupplies);
    parseElements(o, "fans", e.fans);
    parseElements(o, "temp_sensors", e.tempSensors,
                  [](Obj& el, size_t, EnclosureElement& t) { el.num("temperature", t.ses[2]); });
    parseElements(o, "alarms", e.alarms);
    parseElements(o, "sims", e.sims);

    count(o, "slotCount", info.slotCount, e.slots.size());
    count(o, "psCount", info.psCount, e.powerSupplies.size());
    count(o, "fanCount", info.fanCount, e.fans.size());
    count(o, "tempSensorCount", info.tempSensorCount, e.tempSensors.size());
    count(o, "alarmCount", info.alarmCount, e.alarms.size());
    count(o, "SIMCount", info.SIMCount, e.sims.size());
    count(o, "pdCount", info.pdCount, drives);
}

}  // namespace

void addEnclosuresCommands(HandlerTable& t)
{
    t[KV_GET_ENCL_LIST] = getEnclList;
    t[KV_GET_ENCL_STATUS] = getEnclStatus;
}

// "enclosures": a list of enclosures, each with its list record fields by
// name ("deviceId", "index", "slotOffset", "isFault", ...; the counts follow
// the elements unless given) and its elements "slots", "power_supplies",
// "fans", "temp_sensors" (with "temperature"), "alarms" and "sims".
void parseEnclosures(Obj& controller, Controller& c)
{
    controller.each("enclosures", [&](Obj& o, size_t) {
        if (c.enclosures.list.size() >= VX_MAX_ENCL)
            throw FixtureError(o.path() + ": more than 32 enclosures");
        c.enclosures.list.emplace_back();
        parseEnclosure(o, c.enclosures.list.back());
    });
}

}  // namespace kvsim
