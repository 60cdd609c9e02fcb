// Commands of the topology concern: KV_GET_TOPOLOGY from a tree in the
// controller's fixture.
//
//   "topology": {                       the head (the controller itself)
//     "deviceType": 1, "numPhy": N,     numPhy defaults to the count of "phys"
//     "phys": [ ENTRY, ... ]            at most 16
//   }
//   ENTRY: null or {} for an unconnected phy, else
//     { "phyId": n,                     attachedPhyId
//       "expander": EXPANDER | "end": END | "to": "name",
//       "type": t,                      attachedDeviceType; default from the node
//                                       (the expander's deviceType when 2 or 3,
//                                       else 2; 4 for end devices; 1 for the
//                                       head; 0 without a node)
//       "offset": o,                    attachedDeviceOffset; default the node's
//       "disabled": true }              head entries only
//   EXPANDER: { "name", "deviceType" (2), "sasAddr", "bitmap", "numPhy",
//               "phys": [ ENTRY, ... ] }
//   END: { "name", "deviceType" (1), "deviceId", "bitmap", "numPhy",
//          "sasAddrs": [ address, ... ] }
//
// A node is written where it is defined; "to" names a node defined anywhere
// in the tree ("head" is the head), for wide ports, links back to a parent
// and devices reachable on several paths. "bitmap" is a number or an object
// of named bits. Nodes are laid out in definition order after the head,
// each at an offset that is a multiple of 8.
#include <memory>

#include "core.h"

namespace kvsim {
namespace {

struct TopoNode;

struct TopoEntry {
    U8 phyId = 0;
    int type = -1;    // -1: from the node
    long offset = -1; // -1: the node's
    bool disabled = false;
    std::string to;
    std::string where;
    TopoNode* node = nullptr;
};

struct TopoNode {
    enum Kind { HEAD, EXPANDER, END } kind = HEAD;
    std::string name;
    U8 deviceType = 0;
    int numPhy = -1;  // -1: the count of listed phys
    U32 bitmap = 0;
    U64 sasAddr = 0;
    U16 deviceId = 0;
    std::vector<U64> sasAddrs;
    std::vector<TopoEntry> phys;
    size_t offset = 0;

    size_t size() const
    {
        switch (kind) {
        case HEAD:
            return sizeof(KV_TOPOLOGY_HEAD_NODE_T);
        case EXPANDER:
            return sizeof(KV_TOPOLOGY_EXPANDER_NODE_T) + phys.size() * sizeof(KV_TOPOLOGY_EXPANDER_PHY_T);
        default:
            return offsetof(KV_TOPOLOGY_END_DEVICE_NODE_T, phyList) +
                   sasAddrs.size() * sizeof(KV_TOPOLOGY_END_DEVICE_PHY_T);
        }
    }
};

struct Tree {
    std::vector<std::unique_ptr<TopoNode>> nodes;  // head first, then definition order

    TopoNode* add(TopoNode::Kind kind)
    {
        nodes.emplace_back(new TopoNode);
        nodes.back()->kind = kind;
        return nodes.back().get();
    }
    TopoNode* find(const std::string& name)
    {
        for (auto& n : nodes)
            if (n->name == name)
                return n.get();
        return nullptr;
    }
};

void parseNode(Obj& o, TopoNode& n, Tree& t);

void parseBitmap(Obj& o, U32& word)
{
    o.bits("bitmap", &word, 4,
           {{"sspInitiator", 0}, {"stpInitiator", 1}, {"smpInitiator", 2}, {"sataHost", 3},
            {"sspTarget", 4}, {"stpTarget", 5}, {"smpTarget", 6}, {"sataDevice", 7}});
}

void parseEntries(Obj& o, TopoNode& n, Tree& t)
{
    const json* list = o.raw("phys");
    if (!list)
        return;
    if (!list->is_array())
        throw FixtureError(o.field("phys") + ": expected a list");
    for (size_t i = 0; i < list->size(); i++) {
        n.phys.emplace_back();
        TopoEntry& e = n.phys.back();
        e.where = o.field("phys") + "[" + std::to_string(i) + "]";
        if ((*list)[i].is_null())
            continue;
        Obj eo((*list)[i], e.where);
        eo.num("phyId", e.phyId);
        U8 type = 0;
        if (eo.has("type")) {
            eo.num("type", type);
            e.type = type;
        }
        U16 offset = 0;
        if (eo.has("offset")) {
            eo.num("offset", offset);
            e.offset = offset;
        }
        if (n.kind == TopoNode::HEAD)
            eo.boolean("disabled", e.disabled);
        eo.str("to", e.to);
        int defined = 0;
        eo.optObj("expander", [&](Obj& x) {
            TopoNode* c = t.add(TopoNode::EXPANDER);
            c->deviceType = 2;
            parseNode(x, *c, t);
            e.node = c;
            defined++;
        });
        eo.optObj("end", [&](Obj& x) {
            TopoNode* c = t.add(TopoNode::END);
            c->deviceType = 1;
            parseNode(x, *c, t);
            e.node = c;
            defined++;
        });
        if (defined + !e.to.empty() > 1)
            throw FixtureError(e.where + ": give one of \"expander\", \"end\" and \"to\"");
        eo.done();
    }
    if (n.kind == TopoNode::HEAD && n.phys.size() > KV_TOPOLOGY_HEAD_MAX_PHY)
        throw FixtureError(o.field("phys") + ": the head has room for 16 phys");
    if (n.kind == TopoNode::EXPANDER && n.phys.size() > 255)
        throw FixtureError(o.field("phys") + ": at most 255 phys");
}

void parseNode(Obj& o, TopoNode& n, Tree& t)
{
    o.str("name", n.name);
    if (n.name == "head" && n.kind != TopoNode::HEAD)
        throw FixtureError(o.field("name") + ": \"head\" names the head");
    if (!n.name.empty() && t.find(n.name) != &n)
        throw FixtureError(o.field("name") + ": \"" + n.name + "\" is defined twice");
    o.num("deviceType", n.deviceType);
    if (o.has("numPhy")) {
        U8 np = 0;
        o.num("numPhy", np);
        n.numPhy = np;
    }
    if (n.kind != TopoNode::HEAD)
        parseBitmap(o, n.bitmap);
    if (n.kind == TopoNode::EXPANDER)
        o.num("sasAddr", n.sasAddr);
    if (n.kind == TopoNode::END) {
        o.num("deviceId", n.deviceId);
        const json* addrs = o.raw("sasAddrs");
        if (addrs) {
            if (!addrs->is_array())
                throw FixtureError(o.field("sasAddrs") + ": expected a list");
            for (size_t i = 0; i < addrs->size(); i++) {
                // Read through a one-key object so that errors name the element.
                std::string key = "sasAddrs[" + std::to_string(i) + "]";
                json wrap = {{key, (*addrs)[i]}};
                Obj w(wrap, o.path());
                U64 a = 0;
                w.num(key.c_str(), a);
                n.sasAddrs.push_back(a);
            }
            if (n.sasAddrs.size() > 255)
                throw FixtureError(o.field("sasAddrs") + ": at most 255 phys");
        }
    } else {
        parseEntries(o, n, t);
    }
}

U8 attachedType(const TopoEntry& e)
{
    if (e.type >= 0)
        return (U8)e.type;
    if (!e.node)
        return KV_TOPOLOGY_ATTACHED_NONE;
    if (e.node->kind == TopoNode::END)
        return KV_TOPOLOGY_ATTACHED_END_DEVICE;
    if (e.node->kind == TopoNode::HEAD)
        return 1;  // the controller, seen from an expander: nothing to walk
    if (e.node->kind == TopoNode::EXPANDER &&
        (e.node->deviceType == KV_TOPOLOGY_ATTACHED_EXPANDER_2 || e.node->deviceType == KV_TOPOLOGY_ATTACHED_EXPANDER_3))
        return e.node->deviceType;
    return KV_TOPOLOGY_ATTACHED_EXPANDER_2;
}

U16 attachedOffset(const TopoEntry& e) { return (U16)(e.offset >= 0 ? (size_t)e.offset : e.node ? e.node->offset : 0); }

std::vector<U8> encode(Tree& t)
{
    size_t end = 0;
    for (auto& n : t.nodes) {
        n->offset = (end + 7) & ~(size_t)7;
        end = n->offset + n->size();
    }
    if (end > KV_TOPOLOGY_BUF_SIZE)
        throw FixtureError("topology: the nodes take " + std::to_string(end) + " bytes, more than the " +
                           std::to_string(KV_TOPOLOGY_BUF_SIZE) + "-byte buffer");
    for (auto& n : t.nodes)
        for (TopoEntry& e : n->phys)
            if (!e.to.empty()) {
                e.node = t.find(e.to);
                if (!e.node)
                    throw FixtureError(e.where + ".to: no node named \"" + e.to + "\"");
            }

    std::vector<U8> buf(end, 0);
    for (auto& n : t.nodes) {
        U8* at = buf.data() + n->offset;
        U8 numPhy = (U8)(n->numPhy >= 0 ? n->numPhy : (int)(n->kind == TopoNode::END ? n->sasAddrs.size() : n->phys.size()));
        if (n->kind == TopoNode::HEAD) {
            KV_TOPOLOGY_HEAD_NODE_T h;
            memset(&h, 0, sizeof h);
            h.deviceType = n->deviceType;
            h.totalSize = (U16)end;
            h.numPhy = numPhy;
            for (size_t i = 0; i < n->phys.size(); i++) {
                const TopoEntry& e = n->phys[i];
                h.phyList[i].attachedPhyId = e.phyId;
                h.phyList[i].attachedDeviceType = attachedType(e);
                h.phyList[i].attachedDeviceOffset = attachedOffset(e);
                h.phyList[i].isDisabled = e.disabled;
            }
            memcpy(at, &h, sizeof h);
        } else if (n->kind == TopoNode::EXPANDER) {
            KV_TOPOLOGY_EXPANDER_NODE_T x;
            memset(&x, 0, sizeof x);
            x.deviceType = n->deviceType;
            x.numPhy = numPhy;
            x.deviceBitMap.deviceWord = n->bitmap;
            x.sasAddr = n->sasAddr;
            memcpy(at, &x, sizeof x);
            for (size_t i = 0; i < n->phys.size(); i++) {
                const TopoEntry& e = n->phys[i];
                KV_TOPOLOGY_EXPANDER_PHY_T p;
                memset(&p, 0, sizeof p);
                p.attachedDeviceType = attachedType(e);
                p.attachedPhyId = e.phyId;
                p.attachedDeviceOffset = attachedOffset(e);
                memcpy(at + sizeof x + i * sizeof p, &p, sizeof p);
            }
        } else {
            KV_TOPOLOGY_END_DEVICE_NODE_T d;
            const size_t fixed = offsetof(KV_TOPOLOGY_END_DEVICE_NODE_T, phyList);
            memset(&d, 0, sizeof d);
            d.deviceType = n->deviceType;
            d.numPhy = numPhy;
            d.deviceId = n->deviceId;
            d.deviceBitMap.deviceWord = n->bitmap;
            memcpy(at, &d, fixed);
            for (size_t i = 0; i < n->sasAddrs.size(); i++) {
                KV_TOPOLOGY_END_DEVICE_PHY_T p;
                memset(&p, 0, sizeof p);
                p.sasAddr = n->sasAddrs[i];
                memcpy(at + fixed + i * sizeof p, &p, sizeof p);
            }
        }
    }
    return buf;
}

U32 getTopology(Request& r)
{
    const std::vector<U8>& b = r.ctrl->topology.buffer;
    if (b.empty()) {
        KV_TOPOLOGY_HEAD_NODE_T h;
        memset(&h, 0, sizeof h);
        h.totalSize = sizeof h;
        r.writeRecord(h);
    } else {
        r.write(b.data(), b.size());
    }
    return KVSIM_ST_OK;
}

}  // namespace

void addTopologyCommands(HandlerTable& t) { t[KV_GET_TOPOLOGY] = getTopology; }

void parseTopology(Obj& controller, Controller& c)
{
    controller.optObj("topology", [&](Obj& o) {
        Tree t;
        TopoNode* head = t.add(TopoNode::HEAD);
        head->name = "head";
        parseNode(o, *head, t);
        c.topology.buffer = encode(t);
    });
}

}  // namespace kvsim
