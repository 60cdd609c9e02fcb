#include "qzsnmp.h"

#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "qzlog.h"
#include "qzmib.h"
#include "qzreader.h"
#include "qzrowindex.h"
#include "qzwritegate.h"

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
const QzEventLog* gEventLog = nullptr;
const QzDelivery* gLogDelivery = nullptr;
std::function<void(int)> gRecollect;

// ---- writes that may hang ----------------------------------------------------
// A write goes to the controller under the plug-in's read lock. It runs on a
// thread of its own; the agent loop waits for it only until the request's
// deadline, then answers commitFailed and goes on. Until a write that
// outlived its request returns, the read lock may be held: requests that
// would read or write the holders are answered with an error instead of
// waiting for it.
using Clock = std::chrono::steady_clock;
// The master gives a request a second by default: the writes of one request
// have this much of it.
const std::chrono::milliseconds kWriteBudget(500);

struct Write {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
};
std::shared_ptr<Write> gStuckWrite;  // agent loop only
std::atomic<int> gWritesRunning{0};
Clock::time_point gSetDeadline;

// True while a write that outlived its request has not returned.
bool writeStuck()
{
    if (!gStuckWrite)
        return false;
    std::lock_guard<std::mutex> g(gStuckWrite->mutex);
    if (!gStuckWrite->finished)
        return true;
    qzLog(LOG_NOTICE, "the write that did not return in time has returned (result %d)", gStuckWrite->rc);
    gStuckWrite.reset();
    return false;
}

// The plug-in's read lock for a scope, through its entry points.
class QZ_SCOPED_CAPABILITY HeldRead {
public:
    HeldRead() QZ_ACQUIRE(ghReadMutex) QZ_NO_THREAD_SAFETY_ANALYSIS { gPlugin->SyncForRead(); }
    ~HeldRead() QZ_RELEASE() QZ_NO_THREAD_SAFETY_ANALYSIS { gPlugin->ReleaseSyncForRead(); }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;
};

// What setValueByIndex does (the write under the read lock), on the object
// at `row` as the run `run` published it; -2 when a later run has published
// the holder since the row was looked up (the object may be elsewhere now).
int writeLocked(CBaseHolder* holder, unsigned run, int row, const char* name, int value)
{
    HeldRead lock;
    if (holder->publishedRun() != run)
        return -2;
    CBaseObj* obj = holder->objectAt(row);
    return obj ? obj->setValueByName(const_cast<char*>(name), value) : 0;
}

// The write, with the scrapes kept out of the holders until it returns.
int writeAt(CBaseHolder* holder, unsigned run, int row, const char* name, int value)
{
    QzWriteGate& gate = QzWriteGate::instance();
    gate.enterWrite(Clock::now() + std::chrono::seconds(1));
    int rc = writeLocked(holder, run, row, name, value);
    gate.leaveWrite();
    return rc;
}

// writeAt(), waited for until the request's deadline: false when it has not
// returned by then.
bool boundedWrite(CBaseHolder* holder, unsigned run, int row, const char* name, int value, int& rc)
{
    if (writeStuck())
        return false;
    std::shared_ptr<Write> w = std::make_shared<Write>();
    gWritesRunning++;
    std::thread([w, holder, run, row, name, value] {
        int r = writeAt(holder, run, row, name, value);
        {
            std::lock_guard<std::mutex> g(w->mutex);
            w->rc = r;
            w->finished = true;
        }
        w->done.notify_all();
        gWritesRunning--;
    }).detach();
    std::unique_lock<std::mutex> lock(w->mutex);
    if (w->done.wait_until(lock, gSetDeadline, [&] { return w->finished; })) {
        rc = w->rc;
        return true;
    }
    lock.unlock();
    qzLog(LOG_ERR, "writing %s of object %d did not return within the request's time: answered commitFailed",
            name, row);
    gStuckWrite = w;
    return false;
}

// One registered table: a registry holder and its catalogue entry.
struct Table {
    const QzHolderInfo* info;
    size_t k;  // the holder's place in the registry
    CBaseHolder* holder;
    oid base[MAX_OID_LEN];
    size_t baseLen;
    unsigned lastColumn;  // columns kIndexColumn + 1 .. lastColumn carry attributes
};
std::vector<std::unique_ptr<Table>> gTables;
std::unique_ptr<QzRowIndex> gRowIndex;  // agent loop only

// True for a column of the table's index (not accessible).
bool indexColumn(const Table& t, unsigned long column)
{
    size_t width = qzmib::indexParts(*t.info).size();
    for (size_t j = 0; j < width; j++)
        if (column == qzmib::indexColumn(*t.info, j))
            return true;
    return false;
}

// A cell's value as it goes on the wire.
struct Cell {
    u_char type;
    long number;
    char text[kQzTextBytes];
    size_t length;
};

void toOid(const qzmib::Oid& in, oid* out, size_t& len)
{
    len = in.size() < MAX_OID_LEN ? in.size() : MAX_OID_LEN;
    for (size_t i = 0; i < len; i++)
        out[i] = (oid)in[i];
}

// Reads attribute `attr` of the object at `row` (0-based) under the read
// lock, which the caller holds (so the battery holder's read is the no-wait
// one). False when the object does not answer.
bool readCell(const Table& t, int row, size_t attr, Cell& c) QZ_REQUIRES(ghReadMutex)
{
    const QzAttrInfo& a = t.info->attrs[attr];
    QzHeldReader r(t.holder, row);
    if (a.kind == QZ_KIND_INT) {
        int v;
        if (r.read(a.name, v) != 1)
            return false;
        c.type = ASN_INTEGER;
        c.number = v;
        return true;
    }
    if (a.kind == QZ_KIND_FLOAT) {
        float v;
        if (r.read(a.name, v) != 1)
            return false;
        c.type = ASN_INTEGER;
        c.number = qzmib::floatToHundredths(v);
        return true;
    }
    if (r.read(a.name, c.text, c.length, a.width) != 1)
        return false;
    c.type = ASN_OCTET_STR;
    return true;
}

void setValue(netsnmp_variable_list* vb, const Cell& c)
{
    if (c.type == ASN_INTEGER)
        snmp_set_var_typed_value(vb, ASN_INTEGER, &c.number, sizeof c.number);
    else
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, c.text, c.length);
}

// The instance a request names exactly: base.1.column.index, the index
// `width` sub-identifiers (after `column`, at `index`).
bool exactInstance(const Table& t, size_t width, const netsnmp_variable_list* vb, unsigned long& column,
                   const oid*& index)
{
    if (vb->name_length != t.baseLen + 2 + width || netsnmp_oid_equals(vb->name, t.baseLen, t.base, t.baseLen) != 0 ||
        vb->name[t.baseLen] != 1)
        return false;
    column = vb->name[t.baseLen + 1];
    index = vb->name + t.baseLen + 2;
    return true;
}

// The first instance of the table after `r`, in column-then-index order:
// the column and the place of its row in `rows`; false when `r` is past the
// table's last instance.
bool nextInstance(const Table& t, const QzRowIndex::Rows& rows, const oid* r, size_t rlen, unsigned long& column,
                  size_t& row)
{
    const unsigned long first = qzmib::kIndexColumn + 1;
    if (rows.rows.empty() || t.lastColumn < first)
        return false;
    size_t common = rlen < t.baseLen ? rlen : t.baseLen;
    int cmp = snmp_oid_compare(r, common, t.base, common);
    if (cmp > 0)
        return false;
    column = first;
    row = 0;
    if (cmp < 0 || rlen <= t.baseLen)
        return true;
    const oid* rest = r + t.baseLen;
    size_t n = rlen - t.baseLen;
    if (rest[0] > 1)
        return false;
    if (rest[0] < 1 || n == 1 || rest[1] < first)
        return true;
    if (rest[1] > t.lastColumn)
        return false;
    column = rest[1];
    if (n == 2)
        return true;
    // base.1.c.index and everything below it come before the next index.
    row = rows.after(rest + 2, n - 2);
    if (row < rows.rows.size())
        return true;
    if (column == t.lastColumn)
        return false;
    column++;
    row = 0;
    return true;
}

void answerGet(const Table& t, netsnmp_agent_request_info* reqinfo, netsnmp_request_info* req)
{
    HeldRead lock;
    const QzRowIndex::Rows& rows = gRowIndex->rows(t.k);
    unsigned long column;
    const oid* index;
    if (!exactInstance(t, rows.width, req->requestvb, column, index) || column <= qzmib::kIndexColumn ||
        column > t.lastColumn) {
        netsnmp_set_request_error(reqinfo, req, SNMP_NOSUCHOBJECT);
        return;
    }
    Cell c;
    int pos = rows.find(index, rows.width);
    if (pos < 0 || !readCell(t, pos, column - 2, c)) {
        netsnmp_set_request_error(reqinfo, req, SNMP_NOSUCHINSTANCE);
        return;
    }
    setValue(req->requestvb, c);
}

void answerGetNext(const Table& t, netsnmp_request_info* req)
{
    HeldRead lock;
    const QzRowIndex::Rows& rows = gRowIndex->rows(t.k);
    netsnmp_variable_list* vb = req->requestvb;
    unsigned long column;
    size_t row;
    if (!nextInstance(t, rows, vb->name, vb->name_length < MAX_OID_LEN ? vb->name_length : MAX_OID_LEN, column, row))
        return;  // past this table: the agent asks the next registration
    // An object that does not answer is passed over: bounded by the cells.
    for (;;) {
        Cell c;
        if (readCell(t, rows.rows[row].second, column - 2, c)) {
            oid name[MAX_OID_LEN];
            const QzRowIndex::Key& key = rows.rows[row].first;
            size_t len = t.baseLen;
            memcpy(name, t.base, len * sizeof(oid));
            name[len++] = 1;
            name[len++] = column;
            for (size_t j = 0; j < key.size() && len < MAX_OID_LEN; j++)
                name[len++] = key[j];
            snmp_set_var_objid(vb, name, len);
            setValue(vb, c);
            return;
        }
        if (++row == rows.rows.size()) {
            if (column == t.lastColumn)
                return;
            column++;
            row = 0;
        }
    }
}

// What a set carries from one phase to the next.
struct SetState {
    size_t attr;
    int row;
    unsigned run;  // the run that published the holder as the row was looked up
    int oldValue;
    int newValue;
    bool written;
};
const char* const kSetState = "qzset";

// RESERVE1: the request must name an existing object's writable column with
// an integer in range.
int checkSet(const Table& t, netsnmp_request_info* req, SetState& s)
{
    HeldRead lock;
    const QzRowIndex::Rows& rows = gRowIndex->rows(t.k);
    unsigned long column;
    const oid* index;
    if (!exactInstance(t, rows.width, req->requestvb, column, index))
        return SNMP_ERR_NOCREATION;
    if (indexColumn(t, column))
        return SNMP_ERR_NOACCESS;
    if (column <= qzmib::kIndexColumn || column > t.lastColumn)
        return SNMP_ERR_NOCREATION;
    size_t attr = column - 2;
    const QzWritableInfo* w = qzmib::writable(*t.info, t.info->attrs[attr]);
    if (!w)
        return SNMP_ERR_NOTWRITABLE;
    int row = rows.find(index, rows.width);
    if (row < 0)
        return SNMP_ERR_NOCREATION;
    if (req->requestvb->type != ASN_INTEGER || !req->requestvb->val.integer)
        return SNMP_ERR_WRONGTYPE;
    long v = *req->requestvb->val.integer;
    if (v < w->lowest || v > w->highest)
        return SNMP_ERR_WRONGVALUE;
    QzHeldReader r(t.holder, row);
    int old;
    if (r.read(w->name, old) != 1)
        return SNMP_ERR_NOCREATION;
    if (w->flag) {
        int flag;
        if (r.read(w->flag, flag) != 1 || flag != 1)
            return SNMP_ERR_INCONSISTENTVALUE;
    }
    s.attr = attr;
    s.row = row;
    s.run = t.holder->publishedRun();
    s.oldValue = old;
    s.newValue = (int)v;
    s.written = false;
    return SNMP_ERR_NOERROR;
}

int handleTable(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)
{
    const Table& t = *static_cast<const Table*>(handler->myvoid);
    if (writeStuck()) {
        // Every read of the holders would wait for the write's read lock.
        int err = reqinfo->mode == MODE_SET_RESERVE1 ? SNMP_ERR_RESOURCEUNAVAILABLE : SNMP_ERR_GENERR;
        if (reqinfo->mode == MODE_GET || reqinfo->mode == MODE_GETNEXT || reqinfo->mode == MODE_SET_RESERVE1)
            for (netsnmp_request_info* r = requests; r; r = r->next)
                if (!r->processed)
                    netsnmp_set_request_error(reqinfo, r, err);
        if (reqinfo->mode != MODE_SET_ACTION && reqinfo->mode != MODE_SET_UNDO && reqinfo->mode != MODE_SET_COMMIT)
            return SNMP_ERR_NOERROR;
    }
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
        gSetDeadline = Clock::now() + kWriteBudget;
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
            // A holder published again since RESERVE1 is not written.
            int rc = -1;
            if (boundedWrite(t.holder, s->run, s->row, t.info->attrs[s->attr].name, s->newValue, rc) && rc == 0)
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
            int rc = -1;
            if (!boundedWrite(t.holder, s->run, s->row, t.info->attrs[s->attr].name, s->oldValue, rc) || rc != 0)
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_UNDOFAILED);
        }
        break;
    case MODE_SET_COMMIT:
        // Collect the holder again, once for the whole request, so that a
        // read after the set shows what the controller now holds: off the
        // agent loop when the daemon gives a way, which waits for it only
        // briefly.
        if (gRecollect)
            gRecollect(t.info->collector);
        else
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

size_t dateAndTime(int64_t ms, u_char out[11]);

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
    // The time of the event and, last, its number in the event log.
    oid name[MAX_OID_LEN];
    size_t len;
    qzmib::Oid o = qzmib::eventLogObject(qzmib::LOG_EVENT_TIME);
    o.push_back(0);
    toOid(o, name, len);
    u_char when[11];
    snmp_varlist_add_variable(&vars, name, len, ASN_OCTET_STR, when, dateAndTime(r.timeMs, when));
    o = qzmib::eventLogObject(qzmib::LOG_EVENT_SEQUENCE);
    o.push_back(0);
    toOid(o, name, len);
    u_long seq = (u_long)(uint32_t)r.sequence;
    snmp_varlist_add_variable(&vars, name, len, ASN_UNSIGNED, &seq, sizeof seq);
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


// ---- the event log ----------------------------------------------------------

// SNMP's DateAndTime (RFC 2579): local time with its offset from UTC.
size_t dateAndTime(int64_t ms, u_char out[11])
{
    time_t t = (time_t)(ms / 1000);
    struct tm tm;
    if (!localtime_r(&t, &tm))
        memset(&tm, 0, sizeof tm);
    int year = tm.tm_year + 1900;
    long off = tm.tm_gmtoff;
    out[0] = (u_char)(year >> 8);
    out[1] = (u_char)year;
    out[2] = (u_char)(tm.tm_mon + 1);
    out[3] = (u_char)tm.tm_mday;
    out[4] = (u_char)tm.tm_hour;
    out[5] = (u_char)tm.tm_min;
    out[6] = (u_char)(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    out[7] = (u_char)((ms % 1000 + 1000) % 1000 / 100);
    out[8] = off < 0 ? '-' : '+';
    if (off < 0)
        off = -off;
    out[9] = (u_char)(off / 3600);
    out[10] = (u_char)(off % 3600 / 60);
    return 11;
}

struct LogTree {
    oid base[MAX_OID_LEN];
    size_t len = 0;
};
LogTree gLogTree;

// The trap object that carries a variable of this name, if any.
bool trapVarObject(const std::string& name, qzmib::Oid& o)
{
    for (size_t i = 0; i < kQzTrapVarCount; i++)
        if (name == kQzTrapVars[i].name) {
            o = qzmib::trapObject(qzmib::TRAP_FIRST_VAR + (unsigned)i);
            return true;
        }
    return false;
}

std::string varValue(const QzTrapRecord::Var& v) { return v.text ? v.value : std::to_string(v.number); }

void setText(netsnmp_variable_list* vb, const std::string& s, size_t cap)
{
    snmp_set_var_typed_value(vb, ASN_OCTET_STR, s.data(), s.size() < cap ? s.size() : cap);
}

void setUnsigned(netsnmp_variable_list* vb, u_char type, uint64_t v)
{
    u_long x = (u_long)(uint32_t)v;
    snmp_set_var_typed_value(vb, type, &x, sizeof x);
}

void setInt(netsnmp_variable_list* vb, long v) { snmp_set_var_typed_value(vb, ASN_INTEGER, &v, sizeof v); }

bool logScalar(unsigned n, netsnmp_variable_list* vb)
{
    QzEventLogCounts c = gEventLog->counts();
    const QzEventLogOptions& o = gEventLog->options();
    switch (n) {
    case qzmib::LOG_LAST_SEQUENCE: setUnsigned(vb, ASN_UNSIGNED, c.lastSequence); return true;
    case qzmib::LOG_ENTRIES: setUnsigned(vb, ASN_GAUGE, c.entries); return true;
    case qzmib::LOG_LOGGED: setUnsigned(vb, ASN_COUNTER, c.logged); return true;
    case qzmib::LOG_AGED_OUT: setUnsigned(vb, ASN_COUNTER, c.agedOut); return true;
    case qzmib::LOG_REPLAYED: setUnsigned(vb, ASN_COUNTER, gLogDelivery ? gLogDelivery->counts().replayed : 0); return true;
    case qzmib::LOG_WRITE_FAILURES: setUnsigned(vb, ASN_COUNTER, c.writeFailures); return true;
    case qzmib::LOG_ENTRY_LIMIT: setUnsigned(vb, ASN_UNSIGNED, (uint64_t)o.size); return true;
    case qzmib::LOG_AGE_LIMIT: setUnsigned(vb, ASN_UNSIGNED, (uint64_t)o.days); return true;
    default: return false;
    }
}

void logCell(const QzTrapRecord& r, unsigned column, netsnmp_variable_list* vb)
{
    u_char when[11];
    switch (column) {
    case qzmib::LOG_COL_TIME:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, when, dateAndTime(r.timeMs, when));
        break;
    case qzmib::LOG_COL_CODE: setInt(vb, r.code); break;
    case qzmib::LOG_COL_SEVERITY: setInt(vb, r.severity); break;
    case qzmib::LOG_COL_CONTROLLER: setInt(vb, r.controller); break;
    case qzmib::LOG_COL_MESSAGE: setText(vb, r.message, QZ_TRAP_MSG_LEN - 1); break;
    default: setInt(vb, (long)r.vars.size()); break;
    }
}

void logVarCell(const QzTrapRecord::Var& v, unsigned column, netsnmp_variable_list* vb)
{
    if (column == qzmib::LOG_VAR_NAME) {
        setText(vb, v.name, QZ_TRAP_VAR_NAME_LEN - 1);
    } else if (column == qzmib::LOG_VAR_OBJECT) {
        qzmib::Oid o;
        if (!trapVarObject(v.name, o))
            o = {0, 0};
        oid name[MAX_OID_LEN];
        size_t len;
        toOid(o, name, len);
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, name, len * sizeof(oid));
    } else {
        setText(vb, varValue(v), QZ_TRAP_VAR_VALUE_LEN - 1);
    }
}

const unsigned kLogFirstColumn = qzmib::LOG_COL_TIME, kLogLastColumn = qzmib::LOG_COL_VARIABLES;
const unsigned kVarFirstColumn = qzmib::LOG_VAR_NAME, kVarLastColumn = qzmib::LOG_VAR_VALUE;

// An index sub-identifier as a sequence number (0 for none).
bool sequenceOf(oid x, uint64_t& seq)
{
    seq = (uint64_t)x;
    return x >= 1 && x <= 0xFFFFFFFFul;
}

void answerLogGet(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* req)
{
    netsnmp_variable_list* vb = req->requestvb;
    const oid* n = vb->name;
    size_t L = gLogTree.len, len = vb->name_length;
    int err = SNMP_NOSUCHOBJECT;
    if (len == L + 2 && n[L] >= 1 && n[L] <= qzmib::kLastLogScalar) {
        if (n[L + 1] == 0 && logScalar((unsigned)n[L], vb))
            return;
        err = SNMP_NOSUCHINSTANCE;
    } else if (len >= L + 3 && n[L] == qzmib::LOG_TABLE && n[L + 1] == 1 && n[L + 2] >= kLogFirstColumn &&
               n[L + 2] <= kLogLastColumn) {
        err = SNMP_NOSUCHINSTANCE;
        uint64_t seq;
        QzTrapRecord r;
        if (len == L + 4 && sequenceOf(n[L + 3], seq) && gEventLog->first(seq, r) && r.sequence == seq) {
            logCell(r, (unsigned)n[L + 2], vb);
            return;
        }
    } else if (len >= L + 3 && n[L] == qzmib::LOG_VAR_TABLE && n[L + 1] == 1 && n[L + 2] >= kVarFirstColumn &&
               n[L + 2] <= kVarLastColumn) {
        err = SNMP_NOSUCHINSTANCE;
        uint64_t seq;
        QzTrapRecord r;
        if (len == L + 5 && sequenceOf(n[L + 3], seq) && gEventLog->first(seq, r) && r.sequence == seq &&
            n[L + 4] >= 1 && n[L + 4] <= r.vars.size()) {
            logVarCell(r.vars[n[L + 4] - 1], (unsigned)n[L + 2], vb);
            return;
        }
    }
    netsnmp_set_request_error(reqinfo, req, err);
}

// The first instance of the event log's subtree after `r`; false past it.
void answerLogGetNext(netsnmp_request_info* req)
{
    netsnmp_variable_list* vb = req->requestvb;
    oid r[MAX_OID_LEN];
    size_t rlen = vb->name_length < MAX_OID_LEN ? vb->name_length : MAX_OID_LEN;
    memcpy(r, vb->name, rlen * sizeof(oid));
    const size_t L = gLogTree.len;
    oid cand[MAX_OID_LEN];
    memcpy(cand, gLogTree.base, L * sizeof(oid));
    auto found = [&](size_t len) {
        snmp_set_var_objid(vb, cand, len);
        return true;
    };
    // Scalars.
    for (unsigned n = 1; n <= qzmib::kLastLogScalar; n++) {
        cand[L] = n;
        cand[L + 1] = 0;
        if (snmp_oid_compare(cand, L + 2, r, rlen) > 0 && logScalar(n, vb)) {
            found(L + 2);
            return;
        }
    }
    // Column `col` of the table at cand[L]: false when r is past it; else
    // where its rows after `r` start: the index sub-identifiers of r after
    // the column, none for the first row.
    struct Rest {
        const oid* at = nullptr;
        size_t len = 0;
    };
    auto column = [&](unsigned col, Rest& rest) {
        cand[L + 2] = col;
        const size_t prefixLen = L + 3;
        size_t n = rlen < prefixLen ? rlen : prefixLen;
        int cmp = snmp_oid_compare(r, n, cand, n);
        if (cmp > 0)
            return false;
        if (cmp == 0 && rlen > prefixLen) {
            rest.at = r + prefixLen;
            rest.len = rlen - prefixLen;
        }
        return true;
    };
    // qzEventLogTable, column by column.
    cand[L] = qzmib::LOG_TABLE;
    cand[L + 1] = 1;
    for (unsigned col = kLogFirstColumn; col <= kLogLastColumn; col++) {
        Rest rest;
        if (!column(col, rest) || (rest.len >= 1 && rest.at[0] >= 0xFFFFFFFFul))
            continue;
        uint64_t from = rest.len >= 1 ? (uint64_t)rest.at[0] + 1 : 0;
        QzTrapRecord e;
        if (gEventLog->first(from, e) && e.sequence <= 0xFFFFFFFFull) {
            cand[L + 3] = (oid)e.sequence;
            logCell(e, col, vb);
            found(L + 4);
            return;
        }
    }
    // qzEventLogVarTable.
    cand[L] = qzmib::LOG_VAR_TABLE;
    for (unsigned col = kVarFirstColumn; col <= kVarLastColumn; col++) {
        Rest rest;
        if (!column(col, rest))
            continue;
        uint64_t seq = rest.len >= 1 ? (uint64_t)rest.at[0] : 0;
        // The first variable wanted, 1-based.
        size_t idx = rest.len < 2 ? 1 : rest.at[1] >= 0xFFFFFFFFul ? (size_t)-1 : (size_t)rest.at[1] + 1;
        QzTrapRecord e;
        bool ok = false;
        for (int guard = 0; guard < 1000000 && gEventLog->first(seq, e) && e.sequence <= 0xFFFFFFFFull; guard++) {
            if (e.sequence != seq)
                idx = 1;
            if (idx >= 1 && idx <= e.vars.size()) {
                ok = true;
                break;
            }
            seq = e.sequence + 1;
            idx = 1;
        }
        if (ok) {
            cand[L + 3] = (oid)e.sequence;
            cand[L + 4] = (oid)idx;
            logVarCell(e.vars[idx - 1], col, vb);
            found(L + 5);
            return;
        }
    }
}

int handleEventLog(netsnmp_mib_handler*, netsnmp_handler_registration*, netsnmp_agent_request_info* reqinfo,
                   netsnmp_request_info* requests)
{
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        if (r->processed)
            continue;
        if (reqinfo->mode == MODE_GET)
            answerLogGet(reqinfo, r);
        else if (reqinfo->mode == MODE_GETNEXT)
            answerLogGetNext(r);
        else if (reqinfo->mode == MODE_SET_RESERVE1)
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
    }
    return SNMP_ERR_NOERROR;
}

// The agent library's log, line by line: what it says about the master
// connection becomes events (qzagentd says it better, with the reason and
// with back-off); everything else goes to the log as it is.
std::mutex gLogMutex;
std::string gLogPartial;
std::vector<QzMasterEvent> gMasterEvents;
netsnmp_log_handler* gLogHandler = nullptr;

void snmpLine(int priority, const std::string& line)
{
    if (line.empty())
        return;
    if (line.find("Failed to connect to the agentx master agent") != std::string::npos) {
        gMasterEvents.push_back(QZ_MASTER_FAILED);
        return;
    }
    if (line.find("AgentX subagent connected") != std::string::npos) {
        gMasterEvents.push_back(QZ_MASTER_CONNECTED);
        return;
    }
    if (line.find("AgentX master disconnected us") != std::string::npos ||
        line.find("AgentX master agent failed to respond to ping") != std::string::npos) {
        gMasterEvents.push_back(QZ_MASTER_LOST);
        return;
    }
    qzLog(priority, "snmp: %s", line.c_str());
}

int onSnmpLog(int, int, void* serverarg, void*)
{
    const snmp_log_message* m = static_cast<const snmp_log_message*>(serverarg);
    if (!m || !m->msg)
        return 0;
    std::lock_guard<std::mutex> g(gLogMutex);
    gLogPartial += m->msg;
    for (size_t nl; (nl = gLogPartial.find('\n')) != std::string::npos;) {
        std::string line = gLogPartial.substr(0, nl);
        gLogPartial.erase(0, nl + 1);
        snmpLine(m->priority, line);
    }
    // A line without its end, bounded.
    if (gLogPartial.size() > 4096) {
        snmpLine(m->priority, gLogPartial);
        gLogPartial.clear();
    }
    return 0;
}

// Wakes the agent loop at least once a second, whatever the master does,
// so that it can feed the watchdog.
void onTick(unsigned int, void*) {}

}  // namespace

QzSnmpAgent::QzSnmpAgent(const QzPlugin& plugin)
{
    gPlugin = &plugin;
    gRowIndex.reset(new QzRowIndex(plugin));
}

void QzSnmpAgent::recollectWith(std::function<void(int collector)> recollect) { gRecollect = std::move(recollect); }

bool QzSnmpAgent::writing() { return gWritesRunning.load() > 0; }

QzSnmpAgent::~QzSnmpAgent() { stop(); }

bool QzSnmpAgent::start(const std::string& agentx, std::string& err)
{
    gLogHandler = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_INFO);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, onSnmpLog, nullptr);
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
        t->k = k;
        t->holder = holder;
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
    if (gEventLog) {
        toOid(qzmib::eventLog(), gLogTree.base, gLogTree.len);
        netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
            "qzEventLog", handleEventLog, gLogTree.base, gLogTree.len, HANDLER_CAN_RONLY);
        if (!reg || netsnmp_register_handler(reg) != MIB_REGISTERED_OK) {
            err = "cannot register qzEventLog";
            return false;
        }
    }
    init_snmp("qzagentd");
    snmp_alarm_register(1, SA_REPEAT, onTick, nullptr);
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

void QzSnmpAgent::serveEventLog(const QzEventLog* log, const QzDelivery* delivery)
{
    gEventLog = log;
    gLogDelivery = delivery;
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
    // The library's last lines go to standard error: its shutdown takes
    // the callback lists apart, ours with them.
    if (gLogHandler)
        netsnmp_disable_this_loghandler(gLogHandler);
    gLogHandler = nullptr;
    snmp_enable_stderrlog();
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, onSnmpLog, nullptr, 1);
    snmp_shutdown("qzagentd");
}

std::vector<QzMasterEvent> QzSnmpAgent::takeMasterEvents()
{
    std::lock_guard<std::mutex> g(gLogMutex);
    std::vector<QzMasterEvent> out;
    out.swap(gMasterEvents);
    return out;
}

size_t QzSnmpAgent::tableCount() const { return gTables.size(); }
