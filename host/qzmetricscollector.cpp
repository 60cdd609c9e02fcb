// The holders' families of the metrics page (qzmetricscollector.h).
#include "qzmetricscollector.h"

#include <string.h>

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CBaseHolder.h"
#include "QzCatalog.h"
#include "qzmetricstable.h"
#include "qzreader.h"

using namespace qzm;

namespace {

// A holder never holds more objects than this; a larger count is taken as
// this many (the reads beyond the real end answer "not delivered").
constexpr int kMaxObjects = 1 << 20;

// Takes whole numbers only: an optional minus and digits, so "-5" passes while "-", "+5" and
// "12.5" do not. Twelve characters at most also keeps each accepted value exact in a double.
bool parseDecimal(const std::string& s, double& v)
{
    if (s.empty() || s.size() > 12)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return false;
    for (size_t k = i; k < s.size(); k++)
        if (s[k] < '0' || s[k] > '9')
            return false;
    v = strtod(s.c_str(), nullptr);
    return true;
}

// Integers stay integers where the scale and offset are whole.
Value readValue(const QzReader& r, const Num& n)
{
    double d = 0;
    switch (n.src) {
    case Src::Int:
    case Src::U32: {
        int v;
        if (!r.reported(n.attr, v))
            return Value();
        // The cast through unsigned keeps a counter with its top bit set positive: the bits
        // 0x80000000 give 2147483648, not -2147483648.
        long long x = n.src == Src::U32 ? (long long)(unsigned)v : (long long)v;
        // Computed in long long because a scaled value can outgrow an int: 3000000 at scale 1024
        // is 3072000000.
        if (isWhole(n.scale) && isWhole(n.offset))
            return Value::integer(x * (long long)n.scale + (long long)n.offset);
        return Value::real((double)x * n.scale + n.offset);
    }
    case Src::Float: {
        float v;
        if (!r.reported(n.attr, v))
            return Value();
        d = v;
        break;
    }
    case Src::TextInt: {
        std::string t;
        if (!r.reported(n.attr, t) || !parseDecimal(t, d))
            return Value();
        break;
    }
    // Turns a text into 1 or 0 by how it begins; scale and offset are not applied. The prefix for
    // 1 is tried first, so it wins where both would match, and a text with neither gives no value.
    case Src::TextPrefix: {
        std::string t;
        if (!r.reported(n.attr, t))
            return Value();
        if (t.compare(0, strlen(n.one), n.one) == 0)
            return Value::real(1);
        if (t.compare(0, strlen(n.zero), n.zero) == 0)
            return Value::real(0);
        return Value();
    }
    }
    return Value::real(d * n.scale + n.offset);
}

// What one object delivered, read once and written family by family.
struct Row {
    // The identity from identify, shared by all the numeric, state and flag samples of this
    // object. The vectors below run parallel to the nums, states and flags of the table entry.
    Labels labels;
    std::string info;        // the labels of the _info series
    std::vector<Value> nums;
    std::vector<int> states;   // -1: not reported
    std::vector<std::vector<int>> flags;  // per flag set: 0/1, -1 for unknown
};

// One page's reads of the holders.
class HolderReads {
public:
    explicit HolderReads(CBaseHolder* (*lookup)(char*)) : m_lookup(lookup) {}

    // The enclosure map is built anew for each page while the series are read. An entry that
    // records enclosures must therefore stand in holderSeries before those whose labels look one
    // up; the elements come last and see the whole map.
    void collect(Page& page) const
    {
        objectCounts(page);
        std::map<int, int> enclosures;  // running number -> device id
        for (const HolderSeries& s : holderSeries())
            holder(page, s, enclosures);
        for (const ElementSpec& e : elementSpecs())
            elements(page, e, enclosures);
    }

private:
    // The cast is there because the plug-in's lookup takes a char*. Without a lookup no holder is
    // found, and the families simply get no objects.
    CBaseHolder* find(const char* name) const
    {
        return m_lookup ? m_lookup(const_cast<char*>(name)) : nullptr;
    }

    // Keeps the plug-in's count within 0 to 1048576, so a negative or absurd one cannot drive the
    // read loops.
    static int countOf(CBaseHolder* h)
    {
        int n = h->getNoOfInstance();
        return n < 0 ? 0 : n > kMaxObjects ? kMaxObjects : n;
    }

    void objectCounts(Page& page) const
    {
        page.begin("qz_objects", kObjectsHelp, G);
        for (size_t i = 0; i < kQzHolderCount; i++) {
            CBaseHolder* h = find(kQzHolders[i].holderName);
            // A holder that is not found gets no sample, which keeps it apart from one that is
            // there with 0 objects. The count is taken before a series' maxObjects cuts it.
            if (h) {
                Labels l;
                l.add("holder", kQzHolders[i].holderName);
                page.sample(l.text(), countOf(h));
            }
        }
    }

    // The identifying labels of one object; false when it has none.
    static bool identify(const QzReader& r, const std::vector<IdLabel>& ids, const std::map<int, int>& enclosures,
                         std::unordered_map<std::string, int>& ordinals, Labels& labels)
    {
        // The labels are added in table order, and each step may depend on those before it. On
        // false the labels may be half filled, so the callers drop the row.
        for (const IdLabel& id : ids) {
            int v = -1;
            if (id.kind == Id::Ordinal) {
                // The key holds the labels added so far, so numbering starts at 0 for each
                // distinct parent: three objects under the same one get 0, 1 and 2. It follows the
                // order of reading, and an object skipped later has still used its number.
                v = ordinals[labels.key()]++;
            } else if (!r.reported(id.attr, v)) {
                return false;
            } else if (id.kind == Id::Enclosure) {
                // The attribute holds a running number, and the label gets the device id recorded
                // for it. An enclosure not in the map leaves the object unidentified.
                auto it = enclosures.find(v);
                if (it == enclosures.end())
                    return false;
                v = it->second;
            }
            labels.add(id.label, std::to_string(v));
        }
        return true;
    }

    // Keeps one slot per table entry even when nothing was reported, since writeNums finds a value
    // by its index.
    static void readNums(const QzReader& r, const std::vector<Num>& nums, std::vector<Value>& out)
    {
        out.resize(nums.size());
        for (size_t k = 0; k < nums.size(); k++)
            out[k] = readValue(r, nums[k]);
    }

    static void writeNums(Page& page, const std::vector<Num>& nums, const std::vector<Row>& rows)
    {
        // The metric is the outer loop because the Prometheus text format wants all the lines of
        // one metric together; this is why the rows are collected before anything is written.
        for (size_t k = 0; k < nums.size(); k++) {
            page.begin(nums[k].metric, nums[k].help, nums[k].type);
            for (const Row& row : rows)
                if (row.nums[k].kind != Value::Absent)
                    page.sample(row.labels.text(), row.nums[k]);
        }
    }

    // Reads all the objects of one holder into rows, then writes them family by family. When the
    // holder is missing, the same families are begun without object samples, and the unidentified
    // count, where there is one, is 0.
    void holder(Page& page, const HolderSeries& s, std::map<int, int>& enclosures) const
    {
        std::vector<Row> rows;
        int unidentified = 0;
        if (CBaseHolder* h = find(s.holder)) {
            int count = countOf(h);
            if (s.maxObjects && count > s.maxObjects)
                count = s.maxObjects;
            // Both containers cover one holder's pass, so ordinals start again and identities are
            // compared within this series only.
            std::unordered_set<std::string> seen;
            std::unordered_map<std::string, int> ordinals;
            for (int i = 0; i < count; i++) {
                QzReader r(h, i);
                Row row;
                if (!identify(r, s.ids, enclosures, ordinals, row.labels)) {
                    unidentified++;
                    continue;
                }
                // Two objects that claim the same identity: the first one stands.
                if (!seen.insert(row.labels.key()).second)
                    continue;
                // Needs a table entry with at least two ids, the second being the device id.
                // emplace keeps the first device for a running number, so a repeat does not
                // replace it.
                if (s.recordsEnclosures) {
                    int running, device;
                    if (r.read(QZ_ATTR_NAME(CEnclosureInfo, m_nencloserID), running) == 1 &&
                        r.read(s.ids[1].attr, device) == 1)
                        enclosures.emplace(running, device);
                }
                // A copy, so that the descriptive labels end up on the _info series alone and a
                // changed text there does not start new series for the numbers.
                Labels info = row.labels;
                for (const InfoLabel& l : s.info) {
                    std::string t;
                    if (l.isInt) {
                        int v;
                        if (r.reported(l.attr, v))
                            t = std::to_string(v);
                    } else if (r.reported(l.attr, t)) {
                        t = utf8(t);
                    }
                    // Also added when the attribute was not reported, then with an empty text, so
                    // each row passes the same label names.
                    info.add(l.label, t);
                }
                row.info = info.text();
                readNums(r, s.nums, row.nums);
                for (const StateSet& st : s.states)
                    row.states.push_back(r.integer(st.attr));
                for (const FlagWords& f : s.flags)
                    row.flags.push_back(flagWords(r, f));
                rows.push_back(std::move(row));
            }
        }
        // Families in table order.
        page.begin(s.infoMetric, s.infoHelp, G);
        for (const Row& row : rows)
            page.sample(row.info, 1);
        writeNums(page, s.nums, rows);
        // Each state gives two families: the bare code, and one series per name with 1 at the name
        // whose index is the code. With four names, code 2 gives 0, 0, 1, 0; a reported code
        // beyond the names gives zeros throughout, and the code family still shows it.
        for (size_t k = 0; k < s.states.size(); k++) {
            const StateSet& st = s.states[k];
            page.begin(st.codeMetric, st.codeHelp, G);
            for (const Row& row : rows)
                if (qzReported(row.states[k]))
                    page.sample(row.labels.text(), row.states[k]);
            page.begin(st.metric, st.setHelp, G);
            for (const Row& row : rows)
                if (qzReported(row.states[k]))
                    for (size_t n = 0; n < st.names.size(); n++)
                        page.sample(row.labels.text(), row.states[k] == (int)n ? 1 : 0, st.label, st.names[n]);
        }
        for (size_t k = 0; k < s.flags.size(); k++) {
            const FlagWords& f = s.flags[k];
            page.begin(f.metric, f.help, G);
            for (const Row& row : rows)
                for (size_t w = 0; w < f.words.size(); w++)
                    if (row.flags[k][w] != -1)
                        page.sample(row.labels.text(), row.flags[k][w], f.label, f.words[w]);
        }
        if (s.unidentifiedMetric) {
            page.begin(s.unidentifiedMetric, s.unidentifiedHelp, G);
            page.sample("", unidentified);
        }
    }

    // The words stand in a fixed order, some followed by a blank: a word
    // not met before the parse reaches the next one is a clear flag. When
    // the text holds something else, the flags from there on are unknown.
    // A text of "N/A" (not reported) leaves every flag unknown.
    static std::vector<int> flagWords(const QzReader& r, const FlagWords& f)
    {
        // Every flag starts unknown, so leaving the loop early needs no clean-up. With the words
        // A, B, C the text "B" gives 0, 1, 0, while "A X" gives 1, -1, -1 because the parse stops
        // at X.
        std::vector<int> value(f.words.size(), -1);
        std::string t;
        if (!r.reported(f.attr, t) || t == "N/A")
            return value;
        size_t known = 0, pos = 0;
        for (;;) {
            while (pos < t.size() && t[pos] == ' ')
                pos++;
            if (pos >= t.size()) {
                for (size_t k = known; k < f.words.size(); k++)
                    value[k] = 0;
                break;
            }
            // The search starts after the last word met, so a word that is repeated or out of
            // order counts as unknown text and ends the parse.
            size_t k = known;
            while (k < f.words.size() && t.compare(pos, strlen(f.words[k]), f.words[k]) != 0)
                k++;
            if (k == f.words.size())
                break;
            for (size_t c = known; c < k; c++)
                value[c] = 0;
            value[k] = 1;
            pos += strlen(f.words[k]);
            // The words up to k are settled now. known grows on each round that goes on, so the
            // loop ends after at most one match per word.
            known = k + 1;
        }
        return value;
    }

    // A shorter form of holder for entries with numbers alone. All of them use the ids of
    // elementIds, and objects without an identity or with one already seen are dropped without
    // being counted.
    void elements(Page& page, const ElementSpec& e, const std::map<int, int>& enclosures) const
    {
        std::vector<Row> rows;
        if (CBaseHolder* h = find(e.holder)) {
            int count = countOf(h);
            std::unordered_set<std::string> seen;
            std::unordered_map<std::string, int> ordinals;
            for (int i = 0; i < count; i++) {
                QzReader r(h, i);
                Row row;
                if (!identify(r, elementIds(), enclosures, ordinals, row.labels) ||
                    !seen.insert(row.labels.key()).second)
                    continue;
                readNums(r, e.nums, row.nums);
                rows.push_back(std::move(row));
            }
        }
        writeNums(page, e.nums, rows);
    }

    // May be null; find checks it before each call.
    CBaseHolder* (*m_lookup)(char*);
};

}  // namespace

// The reader is a temporary, so nothing read from the holders outlives the call except the text in
// the page. It does not touch the write gate itself: QzMetrics::render enters it before calling
// and leaves it afterwards.
void QzHolderCollector::collect(Page& page) const { HolderReads(m_lookup).collect(page); }
