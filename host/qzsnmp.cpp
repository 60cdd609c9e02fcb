#include "qzsnmp.h"

#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "qzmib.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

// The i386 build uses headers unpacked from the i386 package: make sure they
// are the ones that match.
static_assert(sizeof(long) == SIZEOF_LONG, "net-snmp headers of another architecture");

// The agent library's session with the master: null while there is none.
extern "C" netsnmp_session* main_session;

namespace {

const QzPlugin* gPlugin = nullptr;
QzDelivery* gDelivery = nullptr;

// One registered table: a registry holder and its catalogue entry.
struct Table {
    const QzHolderInfo* info;
    CBaseHolder* holder;
    bool battery;  // reads of its integers must not start the battery re-read
    oid base[MAX_OID_LEN];
    size_t baseLen;
    unsigned lastColumn;  // columns kIndexColumn + 1 .. lastColumn carry attributes
};
std::vector<std::unique_ptr<Table>> gTables;

// A cell's value as it goes on the wire.
struct Cell {
    u_char type;
    long number;
    char text[1024];
    size_t length;
};

void toOid(const qzmib::Oid& in, oid* out, size_t& len)
{
    len = in.size() < MAX_OID_LEN ? in.size() : MAX_OID_LEN;
    for (size_t i = 0; i < len; i++)
        out[i] = (oid)in[i];
}

// Reads attribute `attr` of object `row` (0-based). False when the object
// is not there (the holder shrank since its count was read).
bool readCell(const Table& t, int row, size_t attr, Cell& c)
{
    const QzAttrInfo& a = t.info->attrs[attr];
    char* name = const_cast<char*>(a.name);
    if (a.kind == QZ_KIND_INT) {
        int v = 0, rc;
        if (t.battery) {
            // The battery holder's locked integer read re-reads the batteries
            // when they are stale, on the reader's thread; the agent loop
            // must not wait for that. Hold the read lock and read unlocked:
            // the same value, and the re-read is left to the keeper thread.
            gPlugin->SyncForRead();
            rc = t.holder->getValue(row, name, v);
            gPlugin->ReleaseSyncForRead();
        } else {
            rc = t.holder->getValueByIndex(row, name, v);
        }
        if (rc != 1)
            return false;
        c.type = ASN_INTEGER;
        c.number = v;
        return true;
    }
    if (a.kind == QZ_KIND_FLOAT) {
        float v = 0;
        if (t.holder->getValueByIndex(row, name, v) != 1)
            return false;
        c.type = ASN_INTEGER;
        c.number = qzmib::floatToHundredths(v);
        return true;
    }
    memset(c.text, 0, sizeof c.text);
    if (t.holder->getValueByIndex(row, name, c.text) != 1)
        return false;
    size_t cap = a.width ? a.width - 1 : 0;
    if (cap > sizeof c.text - 1)
        cap = sizeof c.text - 1;
    c.type = ASN_OCTET_STR;
    c.length = strnlen(c.text, cap);
    return true;
}

void setValue(netsnmp_variable_list* vb, const Cell& c)
{
    if (c.type == ASN_INTEGER)
        snmp_set_var_typed_value(vb, ASN_INTEGER, &c.number, sizeof c.number);
    else
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, c.text, c.length);
}

// The instance a request names exactly: base.1.column.row.
bool exactInstance(const Table& t, const netsnmp_variable_list* vb, unsigned long& column, unsigned long& row)
{
    if (vb->name_length != t.baseLen + 3 || netsnmp_oid_equals(vb->name, t.baseLen, t.base, t.baseLen) != 0 ||
        vb->name[t.baseLen] != 1)
        return false;
    column = vb->name[t.baseLen + 1];
    row = vb->name[t.baseLen + 2];
    return true;
}

// The first instance of the table after `r`, in column-then-row order, or
// false when `r` is past the table's last instance.
bool nextInstance(const Table& t, const oid* r, size_t rlen, int count, unsigned long& column,
                  unsigned long& row)
{
    const unsigned long first = qzmib::kIndexColumn + 1;
    if (count <= 0 || t.lastColumn < first)
        return false;
    size_t common = rlen < t.baseLen ? rlen : t.baseLen;
    int cmp = snmp_oid_compare(r, common, t.base, common);
    if (cmp > 0)
        return false;
    if (cmp < 0 || rlen <= t.baseLen) {
        column = first;
        row = 1;
        return true;
    }
    const oid* rest = r + t.baseLen;
    size_t n = rlen - t.baseLen;
    if (rest[0] > 1)
        return false;
    if (rest[0] < 1 || n == 1 || rest[1] < first) {
        column = first;
        row = 1;
        return true;
    }
    if (rest[1] > t.lastColumn)
        return false;
    column = rest[1];
    if (n == 2) {
        row = 1;
        return true;
    }
    // base.1.c.i and everything below it come before row i + 1.
    if (rest[2] < (unsigned long)count) {
        row = rest[2] + 1;
        return true;
    }
    if (column == t.lastColumn)
        return false;
    column++;
    row = 1;
    return true;
}

void answerGet(const Table& t, netsnmp_agent_request_info* reqinfo, netsnmp_request_info* req)
{
    unsigned long column, row;
    if (!exactInstance(t, req->requestvb, column, row) || column <= qzmib::kIndexColumn || column > t.lastColumn) {
        netsnmp_set_request_error(reqinfo, req, SNMP_NOSUCHOBJECT);
        return;
    }
    Cell c;
    int count = t.holder->getNoOfInstance();
    if (row < 1 || row > (unsigned long)count || !readCell(t, (int)row - 1, column - 2, c)) {
        netsnmp_set_request_error(reqinfo, req, SNMP_NOSUCHINSTANCE);
        return;
    }
    setValue(req->requestvb, c);
}

void answerGetNext(const Table& t, netsnmp_request_info* req)
{
    netsnmp_variable_list* vb = req->requestvb;
    oid at[MAX_OID_LEN];
    size_t atLen = vb->name_length < MAX_OID_LEN ? vb->name_length : MAX_OID_LEN;
    memcpy(at, vb->name, atLen * sizeof(oid));
    // A read that finds no object (the holder shrank under us) moves on to
    // the next column; bounded by the number of columns.
    for (unsigned tries = 0; tries <= t.lastColumn; tries++) {
        unsigned long column, row;
        if (!nextInstance(t, at, atLen, t.holder->getNoOfInstance(), column, row))
            return;  // past this table: the agent asks the next registration
        Cell c;
        if (readCell(t, (int)row - 1, column - 2, c)) {
            oid name[MAX_OID_LEN];
            memcpy(name, t.base, t.baseLen * sizeof(oid));
            name[t.baseLen] = 1;
            name[t.baseLen + 1] = column;
            name[t.baseLen + 2] = row;
            snmp_set_var_objid(vb, name, t.baseLen + 3);
            setValue(vb, c);
            return;
        }
        memcpy(at, t.base, t.baseLen * sizeof(oid));
        at[t.baseLen] = 1;
        at[t.baseLen + 1] = column + 1;
        atLen = t.baseLen + 2;
    }
}

// What a set carries from one phase to the next.
struct SetState {
    size_t attr;
    int row;
    int oldValue;
    int newValue;
    bool written;
};
const char* const kSetState = "qzset";

// RESERVE1: the request must name an existing object's writable column with
// an integer in range.
int checkSet(const Table& t, netsnmp_request_info* req, SetState& s)
{
    unsigned long column, row;
    if (!exactInstance(t, req->requestvb, column, row) || column > t.lastColumn)
        return SNMP_ERR_NOCREATION;
    if (column <= qzmib::kIndexColumn)
        return SNMP_ERR_NOACCESS;
    size_t attr = column - 2;
    const QzWritableInfo* w = qzmib::writable(*t.info, t.info->attrs[attr]);
    if (!w)
        return SNMP_ERR_NOTWRITABLE;
    int count = t.holder->getNoOfInstance();
    if (row < 1 || row > (unsigned long)count)
        return SNMP_ERR_NOCREATION;
    if (req->requestvb->type != ASN_INTEGER || !req->requestvb->val.integer)
        return SNMP_ERR_WRONGTYPE;
    long v = *req->requestvb->val.integer;
    if (v < w->lowest || v > w->highest)
        return SNMP_ERR_WRONGVALUE;
    int old = 0;
    if (t.holder->getValueByIndex((int)row - 1, const_cast<char*>(w->name), old) != 1)
        return SNMP_ERR_NOCREATION;
    if (w->flag) {
        int flag = 0;
        if (t.holder->getValueByIndex((int)row - 1, const_cast<char*>(w->flag), flag) != 1 || flag != 1)
            return SNMP_ERR_INCONSISTENTVALUE;
    }
    s.attr = attr;
    s.row = (int)row - 1;
    s.oldValue = old;
    s.newValue = (int)v;
    s.written = false;
    return SNMP_ERR_NOERROR;
}

int handleTable(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)
{
    const Table& t = *static_cast<const Table*>(handler->myvoid);
    switch (reqinfo->mode) {
    case MODE_GET:
        for (netsnmp_request_info* r = requests; r; r = r->next)
            if (!r->processed)
                answerGet(t, reqinfo, r);
        break;
    case MODE_GETNEXT:
        for (netsnmp_request_info* r = requests; r; r = r->next)
            if (!r->processed)
                answerGetNext(t, r);
        break;
    case MODE_SET_RESERVE1:
        for (netsnmp_request_info* r = requests; r; r = r->next) {
            SetState* s = static_cast<SetState*>(calloc(1, sizeof(SetState)));
            if (!s) {
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_RESOURCEUNAVAILABLE);
                continue;
            }
            int err = checkSet(t, r, *s);
            netsnmp_request_add_list_data(r, netsnmp_create_data_list(kSetState, s, free));
            if (err != SNMP_ERR_NOERROR)
                netsnmp_set_request_error(reqinfo, r, err);
        }
        break;
    case MODE_SET_RESERVE2:
    case MODE_SET_FREE:
        break;
    case MODE_SET_ACTION:
        for (netsnmp_request_info* r = requests; r; r = r->next) {
            SetState* s = static_cast<SetState*>(netsnmp_request_get_list_data(r, kSetState));
            if (!s)
                continue;
            // A holder that shrank since RESERVE1 answers 0 without writing.
            if (s->row >= t.holder->getNoOfInstance()) {
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_COMMITFAILED);
                continue;
            }
            int rc = t.holder->setValueByIndex(s->row, const_cast<char*>(t.info->attrs[s->attr].name), s->newValue);
            if (rc == 0)
                s->written = true;
            else
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_COMMITFAILED);
        }
        break;
    case MODE_SET_UNDO:
        for (netsnmp_request_info* r = requests; r; r = r->next) {
            SetState* s = static_cast<SetState*>(netsnmp_request_get_list_data(r, kSetState));
            if (!s || !s->written)
                continue;
            int rc = t.holder->setValueByIndex(s->row, const_cast<char*>(t.info->attrs[s->attr].name), s->oldValue);
            if (rc != 0)
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_UNDOFAILED);
        }
        break;
    case MODE_SET_COMMIT:
        // Collect the holder again, once for the whole request, so that a
        // read right after the set shows what the controller now holds.
        gPlugin->collectFor(*t.info);
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

void addInt(netsnmp_variable_list** vars, unsigned n, long v)
{
    qzmib::Oid o = qzmib::trapObject(n);
    o.push_back(0);
    oid name[MAX_OID_LEN];
    size_t len;
    toOid(o, name, len);
    snmp_varlist_add_variable(vars, name, len, ASN_INTEGER, &v, sizeof v);
}

void addText(netsnmp_variable_list** vars, unsigned n, const std::string& s, size_t cap)
{
    qzmib::Oid o = qzmib::trapObject(n);
    o.push_back(0);
    oid name[MAX_OID_LEN];
    size_t len;
    toOid(o, name, len);
    size_t l = s.size() < cap ? s.size() : cap;
    snmp_varlist_add_variable(vars, name, len, ASN_OCTET_STR, s.data(), l);
}

// The AgentX protocol's Notify PDU (RFC 2741, 6.1).
const int kAgentxNotify = 12;

// snmpTrapOID.0 = qzControllerEvent, then the record's objects.
netsnmp_variable_list* notificationVars(const QzTrapRecord& r)
{
    static const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    oid event[MAX_OID_LEN];
    size_t eventLen;
    toOid(qzmib::notification(), event, eventLen);
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID, event,
                              eventLen * sizeof(oid));
    addInt(&vars, qzmib::TRAP_CODE, r.code);
    addInt(&vars, qzmib::TRAP_SEVERITY, r.severity);
    addInt(&vars, qzmib::TRAP_CONTROLLER, r.controller);
    addText(&vars, qzmib::TRAP_MESSAGE, r.message, QZ_TRAP_MSG_LEN - 1);
    for (const QzTrapRecord::Var& v : r.vars)
        for (size_t i = 0; i < kQzTrapVarCount; i++) {
            const QzTrapVarInfo& info = kQzTrapVars[i];
            if (v.name != info.name)
                continue;
            unsigned n = qzmib::TRAP_FIRST_VAR + (unsigned)i;
            if (info.kind == QZ_KIND_TEXT)
                addText(&vars, n, v.value, info.width - 1);
            else
                addInt(&vars, n, v.number);
            break;
        }
    return vars;
}

int onNotifyAnswer(int op, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic)
{
    unsigned long id = (unsigned long)reinterpret_cast<uintptr_t>(magic);
    if (!gDelivery)
        return 1;
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE)
        gDelivery->done(id, pdu && pdu->errstat == 0 ? QzDelivery::DELIVERED : QzDelivery::REFUSED);
    else
        gDelivery->done(id, QzDelivery::NO_ANSWER);
    return 1;
}

}  // namespace

QzSnmpAgent::QzSnmpAgent(const QzPlugin& plugin) { gPlugin = &plugin; }

QzSnmpAgent::~QzSnmpAgent() { stop(); }

bool QzSnmpAgent::start(const std::string& agentx, std::string& err)
{
    snmp_enable_stderrlog();
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    if (!agentx.empty())
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, agentx.c_str());
    // A sub-agent keeps no state of its own between runs.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    if (init_agent("qzagentd") != 0) {
        err = "cannot start the SNMP agent library";
        return false;
    }
    // Ping the master every second, so that a master restarted (or started
    // after us) sees our registrations again within about a second. Set
    // after init_agent, which would reset it to its 15 s default.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 1);

    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        CBaseHolder* holder = gPlugin->holder(h);
        if (!holder || h.attrCount == 0)
            continue;
        std::unique_ptr<Table> t(new Table());
        t->info = &h;
        t->holder = holder;
        t->battery = k == QZ_HOLDER_CBBU;
        toOid(qzmib::table(k), t->base, t->baseLen);
        t->lastColumn = qzmib::column(h.attrCount - 1);
        netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
            qzmib::tableName(h).c_str(), handleTable, t->base, t->baseLen, HANDLER_CAN_RWRITE);
        if (!reg) {
            err = "cannot register " + qzmib::tableName(h);
            return false;
        }
        reg->handler->myvoid = t.get();
        if (netsnmp_register_handler(reg) != MIB_REGISTERED_OK) {
            err = "cannot register " + qzmib::tableName(h);
            return false;
        }
        gTables.push_back(std::move(t));
    }
    init_snmp("qzagentd");
    m_started = true;
    return true;
}

void QzSnmpAgent::watch(int fd, void (*onReadable)(int, void*), void* data)
{
    m_watches.push_back({fd, onReadable, data});
    if (m_started)
        register_readfd(fd, onReadable, data);
}

void QzSnmpAgent::turn(bool wait)
{
    if (m_started) {
        agent_check_and_process(wait ? 1 : 0);
        return;
    }
    std::vector<pollfd> fds;
    for (const Watch& w : m_watches)
        fds.push_back({w.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), wait ? 1000 : 0) <= 0)
        return;
    for (size_t i = 0; i < fds.size(); i++)
        if (fds[i].revents)
            m_watches[i].onReadable(m_watches[i].fd, m_watches[i].data);
}

bool QzSnmpAgent::connected() { return m_started && main_session != nullptr; }

void QzSnmpAgent::deliverTo(QzDelivery* delivery) { gDelivery = delivery; }

bool QzSnmpAgent::send(const QzTrapRecord& r, unsigned long id)
{
    netsnmp_session* ss = main_session;
    if (!m_started || !ss)
        return false;
    netsnmp_pdu* pdu = snmp_pdu_create(kAgentxNotify);
    if (!pdu)
        return false;
    pdu->version = ss->version;
    pdu->sessid = ss->sessid;
    pdu->variables = notificationVars(r);
    // The master answers every notification; the answer (or its absence)
    // goes to the delivery, which keeps what was not taken for later.
    if (snmp_async_send(ss, pdu, onNotifyAnswer, reinterpret_cast<void*>((uintptr_t)id)) == 0) {
        snmp_free_pdu(pdu);
        return false;
    }
    return true;
}

void QzSnmpAgent::stop()
{
    if (!m_started)
        return;
    m_started = false;
    gDelivery = nullptr;
    for (const Watch& w : m_watches)
        unregister_readfd(w.fd);
    snmp_shutdown("qzagentd");
}
