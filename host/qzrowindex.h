// The row indexes of qzagentd's tables: for each holder, the index of every
// object built from what identifies it (qzmib::indexParts), so that a row
// keeps its index while the objects of another controller come and go. The
// rows of a table are kept sorted by index and rebuilt only when a run has
// published the holder (or a holder its index refers to) since.
#ifndef QZROWINDEX_H
#define QZROWINDEX_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "QzLocks.h"
#include "qzload.h"

class QzRowIndex {
public:
    typedef std::vector<uint32_t> Key;
    struct Rows {
        std::vector<std::pair<Key, int>> rows;  // index -> position, sorted by index
        size_t width = 1;                       // sub-identifiers of an index
        size_t duplicates = 0;                  // objects not served: their identity was taken
        unsigned run = 0, refRun = 0;
        bool built = false;

        // The position of the object with exactly this index; -1 if none.
        template <typename Sub> int find(const Sub* sub, size_t n) const;
        // The first row whose index comes after `sub` (n sub-identifiers, any
        // length) in the order of object identifiers; rows.size() if none.
        template <typename Sub> size_t after(const Sub* sub, size_t n) const;
    };

    explicit QzRowIndex(const QzPlugin& plugin);
    // The rows of holder k (its place in the registry), rebuilt first if a
    // run published since. The caller holds the read lock from before the
    // call until it is done with the rows and the positions they give.
    const Rows& rows(size_t k) QZ_REQUIRES(ghReadMutex);
    // The holders' objects not served because their identity was taken, in all.
    size_t duplicates() const;

private:
    void build(size_t k, Rows& r) QZ_REQUIRES(ghReadMutex);
    std::vector<Key> keysOf(size_t k) QZ_REQUIRES(ghReadMutex);
    std::vector<CBaseHolder*> m_holders;
    std::vector<Rows> m_rows;
};

namespace qzrowindex {
// An index against n sub-identifiers, in the order of object identifiers:
// -1, 0 or 1.
template <typename Sub> int compare(const QzRowIndex::Key& k, const Sub* sub, size_t n)
{
    size_t m = n < k.size() ? n : k.size();
    for (size_t j = 0; j < m; j++)
        if ((unsigned long long)k[j] != (unsigned long long)sub[j])
            return (unsigned long long)k[j] < (unsigned long long)sub[j] ? -1 : 1;
    return k.size() == n ? 0 : k.size() < n ? -1 : 1;
}
}  // namespace qzrowindex

template <typename Sub> int QzRowIndex::Rows::find(const Sub* sub, size_t n) const
{
    size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (qzrowindex::compare(rows[mid].first, sub, n) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < rows.size() && qzrowindex::compare(rows[lo].first, sub, n) == 0 ? rows[lo].second : -1;
}

template <typename Sub> size_t QzRowIndex::Rows::after(const Sub* sub, size_t n) const
{
    size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (qzrowindex::compare(rows[mid].first, sub, n) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

#endif
