// The host tools' one way of reading an object's attributes through its
// holder's locked operations, as an agent does (qzhost, its check, the SNMP
// sub-agent, the metrics collector).
//
// Rules, the same for every reader:
// - A read answers the plug-in's result: 1 when it read the value. On any
//   other result the value is the "not reported" one.
// - "Not reported" is the plug-in's default for what a controller did not
//   give: -1 for an integer, -1.0 for a float (and NaN, which no controller
//   reports), an empty text. A failed read counts as not reported.
// - A text is read into kQzTextBytes bytes, twice the widest text of any
//   class, and ends at its first NUL, at its field's width less the
//   terminator (when the caller gives the width) or at the buffer's last
//   byte, whichever comes first.
// - An integer read of the battery holder waits for no storage command once
//   a program has made the battery keeper serve without waiting (qzagentd):
//   the keeper's own read keeps the batteries fresh instead.
#ifndef QZREADER_H
#define QZREADER_H

#include <string.h>

#include <string>

#include "CBaseHolder.h"
#include "QzCatalog.h"

// The size of every text read's buffer.
const size_t kQzTextBytes = 1024;
// The plug-in's integer for a value not reported.
const int kQzNotReported = -1;

inline bool qzReported(int v) { return v != kQzNotReported; }
inline bool qzReported(float v) { return v != -1.0f && v == v; }

// The battery holder re-reads stale batteries (older than
// QZ_BATTERY_STALE_SECONDS) on the thread of a locked integer read, behind
// any collection run under way. A reader that must never wait for that
// (an SNMP request, a scrape) reads the published value under the read lock
// instead, once the program has called serveWithoutWaiting; the program
// then calls keepFresh on a thread that may wait (qzagentd's re-collection
// thread), often enough that the readers never see batteries much staler
// than the rule's 30 seconds.
class QzBatteryKeeper {
public:
    static QzBatteryKeeper& instance()
    {
        static QzBatteryKeeper k;
        return k;
    }

    // Once, before the reading threads start: the plug-in's SyncForRead and
    // ReleaseSyncForRead and its holder "BBUHolder".
    void serveWithoutWaiting(void (*lock)(), void (*unlock)(), CBaseHolder* battery)
    {
        m_lock = lock;
        m_unlock = unlock;
        m_battery = battery;
    }

    bool servesWithoutWaiting(const CBaseHolder* h) const { return h && h == m_battery && m_lock && m_unlock; }

    // The read that lets the plug-in re-read the batteries when they are
    // stale; the caller waits for their storage commands. (With no battery
    // fitted the holder still looks, so a battery fitted later shows.)
    void keepFresh() const
    {
        if (!m_battery)
            return;
        int v = 0;
        m_battery->getValueByIndex(0, const_cast<char*>(QZ_ATTR_NAME(CBBU, m_nAdapterID)), v);
    }

    // holder->getValueByIndex(index, attr, v), without the battery's re-read
    // when serving without waiting.
    int readInt(CBaseHolder* h, int index, const char* attr, int& v) const
    {
        if (!servesWithoutWaiting(h))
            return h->getValueByIndex(index, const_cast<char*>(attr), v);
        lockRead();
        int rc = h->getValue(index, const_cast<char*>(attr), v);
        unlockRead();
        return rc;
    }

private:
    // The read lock through the plug-in's entry points, which the analysis
    // cannot see through: these say what they take and give back.
    void lockRead() const QZ_ACQUIRE(ghReadMutex) QZ_NO_THREAD_SAFETY_ANALYSIS { m_lock(); }
    void unlockRead() const QZ_RELEASE(ghReadMutex) QZ_NO_THREAD_SAFETY_ANALYSIS { m_unlock(); }

    void (*m_lock)() = nullptr;
    void (*m_unlock)() = nullptr;
    CBaseHolder* m_battery = nullptr;
};

// The text rule on a read's buffer: ends it at its first NUL, at the
// field's width less the terminator or at its last byte (empty unless the
// read answered 1); its length.
inline size_t qzTextEnd(char (&buf)[kQzTextBytes], int rc, unsigned width)
{
    size_t cap = width > 0 && width - 1 < kQzTextBytes - 1 ? width - 1 : kQzTextBytes - 1;
    if (rc != 1)
        cap = 0;
    buf[cap] = 0;
    return strnlen(buf, cap);
}

// Reads of object `index` of holder `h`.
class QzReader {
public:
    QzReader(CBaseHolder* h, int index) : m_h(h), m_index(index) {}

    // ---- the plug-in's result (1: read); the value "not reported" otherwise
    int read(const char* attr, int& v) const
    {
        int rc = QzBatteryKeeper::instance().readInt(m_h, m_index, attr, v);
        if (rc != 1)
            v = kQzNotReported;
        return rc;
    }

    int read(const char* attr, float& v) const
    {
        int rc = m_h->getValueByIndex(m_index, const_cast<char*>(attr), v);
        if (rc != 1)
            v = -1.0f;
        return rc;
    }

    // Into the caller's buffer; `length` is the text's length (0 unless read).
    int read(const char* attr, char (&buf)[kQzTextBytes], size_t& length, unsigned width = 0) const
    {
        buf[0] = 0;
        int rc = m_h->getValueByIndex(m_index, const_cast<char*>(attr), buf);
        length = qzTextEnd(buf, rc, width);
        return rc;
    }

    int read(const char* attr, std::string& v, unsigned width = 0) const
    {
        char buf[kQzTextBytes];
        size_t n = 0;
        int rc = read(attr, buf, n, width);
        v.assign(buf, n);
        return rc;
    }

    // ---- true when read and reported (the value is left as read otherwise)
    bool reported(const char* attr, int& v) const { return read(attr, v) == 1 && qzReported(v); }
    bool reported(const char* attr, float& v) const { return read(attr, v) == 1 && qzReported(v); }
    bool reported(const char* attr, std::string& v) const { return read(attr, v) == 1; }

    // ---- the value, or the "not reported" one
    int integer(const char* attr) const
    {
        int v;
        read(attr, v);
        return v;
    }

    float real(const char* attr) const
    {
        float v;
        return reported(attr, v) ? v : -1.0f;
    }

    std::string text(const char* attr) const
    {
        std::string v;
        read(attr, v);
        return v;
    }

private:
    CBaseHolder* m_h;
    int m_index;
};

// The same reads by a caller that holds the read lock (SyncForRead), for a
// reader that keeps what it finds consistent with one publication (the SNMP
// sub-agent's row indexes). The battery holder's read under the lock is the
// published value: it never waits for a re-read.
class QzHeldReader {
public:
    QzHeldReader(CBaseHolder* h, int index) : m_h(h), m_index(index) {}

    int read(const char* attr, int& v) const QZ_REQUIRES(ghReadMutex)
    {
        int rc = m_h->getValue(m_index, const_cast<char*>(attr), v);
        if (rc != 1)
            v = kQzNotReported;
        return rc;
    }

    int read(const char* attr, float& v) const QZ_REQUIRES(ghReadMutex)
    {
        CBaseObj* obj = m_h->objectAt(m_index);
        int rc = obj ? obj->getValueByName(const_cast<char*>(attr), v) : -1;
        if (rc != 1)
            v = -1.0f;
        return rc;
    }

    int read(const char* attr, char (&buf)[kQzTextBytes], size_t& length, unsigned width = 0) const
        QZ_REQUIRES(ghReadMutex)
    {
        buf[0] = 0;
        int rc = m_h->getValue(m_index, const_cast<char*>(attr), buf);
        length = qzTextEnd(buf, rc, width);
        return rc;
    }

private:
    CBaseHolder* m_h;
    int m_index;
};

#endif
