/*
 * Gives each table its rows: sorted pairs of an index and the object's position in the holder.
 * rows() answers from a cached list until the holder, or the one its index refers to, has been
 * published again; then build() takes the keys from keysOf(), sorts them and drops repeated ones.
 * Positions hold only for the run they were built from, so the read lock must cover both the call
 * and their use.
 */
#include "qzrowindex.h"

#include <string.h>

#include <algorithm>
#include <map>

#include "qzlog.h"
#include "qzmib.h"
#include "qzreader.h"

namespace {

// An index part that is not reported (-1).
const uint32_t kNotReported = (uint32_t)kQzNotReported;

size_t holderIndex(const char* name)
{
    for (size_t k = 0; k < kQzHolderCount; k++)
        if (strcmp(kQzHolders[k].holderName, name) == 0)
            return k;
    return kQzHolderCount;
}

// The holder an index refers to, or kQzHolderCount.
size_t refOf(size_t k)
{
    for (const qzmib::IndexPart& p : qzmib::indexParts(kQzHolders[k]))
        if (p.source == qzmib::IDX_REF)
            return holderIndex(p.refHolder);
    return kQzHolderCount;
}

std::string keyText(const QzRowIndex::Key& k)
{
    std::string s;
    for (uint32_t x : k)
        s += (s.empty() ? "" : ".") + std::to_string(x);
    return s;
}

}  // namespace

QzRowIndex::QzRowIndex(const QzPlugin& plugin) : m_rows(kQzHolderCount)
{
    for (size_t k = 0; k < kQzHolderCount; k++) {
        m_holders.push_back(plugin.holder(kQzHolders[k]));
        // The width is set even for an absent holder, whose rows stay empty, so callers can still
        // test an index's length.
        m_rows[k].width = qzmib::indexParts(kQzHolders[k]).size();
    }
}

size_t QzRowIndex::duplicates() const
{
    size_t n = 0;
    // The counts come from the last builds; a table not asked for yet adds 0.
    for (const Rows& r : m_rows)
        n += r.duplicates;
    return n;
}

const QzRowIndex::Rows& QzRowIndex::rows(size_t k)
{
    Rows& r = m_rows[k];
    CBaseHolder* h = m_holders[k];
    if (!h)
        return r;
    size_t ref = refOf(k);
    // Without a referred holder this stays 0, so only the table's own run decides on a rebuild.
    unsigned refRun = ref < kQzHolderCount && m_holders[ref] ? m_holders[ref]->publishedRun() : 0;
    if (!r.built || r.run != h->publishedRun() || r.refRun != refRun) {
        build(k, r);
        r.run = h->publishedRun();
        r.refRun = refRun;
        r.built = true;
    }
    return r;
}

std::vector<QzRowIndex::Key> QzRowIndex::keysOf(size_t k)
{
    const QzHolderInfo& info = kQzHolders[k];
    CBaseHolder* h = m_holders[k];
    const std::vector<qzmib::IndexPart>& parts = qzmib::indexParts(info);
    int count = h ? h->getNoOfInstance() : 0;
    std::vector<Key> keys((size_t)(count > 0 ? count : 0));

    // The referred holder's indexes by the value of the attribute named.
    size_t ref = refOf(k);
    std::map<int, Key> byRef;
    if (ref < kQzHolderCount && m_holders[ref]) {
        const char* refAttr = nullptr;
        for (const qzmib::IndexPart& p : parts)
            if (p.source == qzmib::IDX_REF)
                refAttr = p.refAttr;
        // Built afresh by position rather than taken from m_rows, which is sorted and without
        // duplicates: refKeys[i] must belong to object i. This recurses, so references between
        // holders must not form a circle.
        std::vector<Key> refKeys = keysOf(ref);
        for (size_t i = 0; i < refKeys.size(); i++) {
            int v;
            if (QzHeldReader(m_holders[ref], (int)i).read(refAttr, v) == 1)
                byRef.insert({v, refKeys[i]});  // the first one with the value
        }
    }

    std::map<Key, uint32_t> places;
    for (size_t i = 0; i < keys.size(); i++) {
        Key& key = keys[i];
        QzHeldReader r(h, (int)i);
        for (const qzmib::IndexPart& p : parts) {
            int v;
            switch (p.source) {
            case qzmib::IDX_POSITION:
                key.push_back((uint32_t)i + 1);
                break;
            case qzmib::IDX_ATTR:
                r.read(p.attr, v);  // not reported: -1, 4294967295 here
                key.push_back((uint32_t)v);
                break;
            case qzmib::IDX_REF: {
                // A missing attribute or an unmatched value still adds a part, which keeps each
                // key at the table's width.
                auto it = r.read(p.attr, v) == 1 ? byRef.find(v) : byRef.end();
                key.push_back(it != byRef.end() && p.refPart < it->second.size() ? it->second[p.refPart]
                                                                                  : kNotReported);
                break;
            }
            case qzmib::IDX_PLACE:
                // Numbers the objects that share the parts before this one, from 0: two objects
                // with the part 7 get 7.0 and 7.1.
                key.push_back(places[key]++);
                break;
            }
        }
    }
    return keys;
}

void QzRowIndex::build(size_t k, Rows& r)
{
    std::vector<Key> keys = keysOf(k);
    r.rows.clear();
    r.rows.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); i++)
        r.rows.push_back({keys[i], (int)i});
    // By index, then by position: of objects with the same index the first
    // is served.
    std::sort(r.rows.begin(), r.rows.end());
    size_t before = r.duplicates;
    std::string first;
    auto last = std::unique(r.rows.begin(), r.rows.end(),
                            [&](const std::pair<Key, int>& a, const std::pair<Key, int>& b) {
                                if (a.first != b.first)
                                    return false;
                                if (first.empty())
                                    first = keyText(b.first);
                                return true;
                            });
    // std::unique moves the kept rows to the front, so the tail it leaves is the count. Indexes
    // 1.2, 1.2 and 1.3 at positions 0, 4 and 1 keep positions 0 and 1 and count one duplicate.
    r.duplicates = (size_t)(r.rows.end() - last);
    r.rows.erase(last, r.rows.end());
    // Said when it changes, not at every run.
    if (r.duplicates != before) {
        // A change from 2 to 1 warns again; only a return to 0 gives the notice.
        if (r.duplicates)
            qzLog(LOG_WARNING, "%s: %zu object(s) with the identity of another object not served (first: index %s)",
                  qzmib::tableName(kQzHolders[k]).c_str(), r.duplicates, first.c_str());
        else
            qzLog(LOG_NOTICE, "%s: every object has an identity of its own again",
                  qzmib::tableName(kQzHolders[k]).c_str());
    }
}
