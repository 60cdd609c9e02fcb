/*
 * Derives from the catalogue's lists the numbers, index layouts and names under which its data is
 * served. Identifiers grow from root() by appended sub-identifiers, and a table's number is its
 * holder's position in the registry, so list order decides them. Names start at tablePrefix();
 * column and trap variable names then pass through shortened(), which holds them to 32 characters,
 * while table and index names do not. Row indexes come from a fixed map keyed by holder name, with
 * position as the fallback. The only state is two constant tables built on first use.
 */
#include "qzmib.h"

#include <math.h>
#include <string.h>

#include <map>

namespace qzmib {

namespace {

// SMIv2 descriptors should stay within 32 characters. Long attribute names
// are shortened word by word with these fixed abbreviations (fixed forever:
// a descriptor once published does not change), then cut.
const char* const kAbbreviations[][2] = {
    {"Interface", "If"}, {"Redundancy", "Redund"}, {"connected", "Conn"},
    {"Capacity", "Cap"}, {"Expansion", "Exp"},     {"Unconfigured", "Unconf"},
};
const size_t kMaxDescriptor = 32;

Oid append(Oid o, std::initializer_list<unsigned long> more)
{
    o.insert(o.end(), more);
    return o;
}

std::string capitalised(std::string s)
{
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = (char)(s[0] - 'a' + 'A');
    return s;
}

// Only the suffix is abbreviated, so a table's columns keep a common prefix. Abbreviations apply
// in list order, once each and case-sensitively, and stop as soon as the name fits: "qzAdapter"
// with "MaxInterfaceRedundancyLevel" is 36 characters, "Interface" to "If" makes it 29, and
// "Redundancy" stays whole.
std::string shortened(const std::string& prefix, std::string suffix)
{
    for (const auto& ab : kAbbreviations) {
        if (prefix.size() + suffix.size() <= kMaxDescriptor)
            break;
        size_t at = suffix.find(ab[0]);
        if (at != std::string::npos)
            suffix.replace(at, strlen(ab[0]), ab[1]);
    }
    // The cut drops the end, so names alike in their first 32 characters come out equal; the
    // generator's define() fails on a repeated descriptor.
    std::string d = prefix + suffix;
    if (d.size() > kMaxDescriptor)
        d.resize(kMaxDescriptor);
    return d;
}

}  // namespace

Oid root() { return {1, 3, 6, 1, 4, 1, kEnterprise}; }
Oid notification() { return append(root(), {0, 1}); }
// The first holder, 0, gets 1.3.6.1.4.1.32473.1.1.
Oid table(size_t holder) { return append(root(), {1, holder + 1}); }
Oid trapObject(unsigned n) { return append(root(), {2, n}); }
Oid conformance() { return append(root(), {3}); }
Oid eventLog() { return append(root(), {4}); }
Oid eventLogObject(unsigned n) { return append(root(), {4, n}); }

std::string toString(const Oid& o)
{
    std::string s;
    for (unsigned long x : o)
        s += (s.empty() ? "" : ".") + std::to_string(x);
    return s;
}

// "Holder" goes before "Info", each at most once: "EncAlarmInfoHolder" becomes "EncAlarm", where
// the reverse order would leave "EncAlarmInfo". A name that is nothing but the tail is kept, so
// the prefix does not become empty.
std::string tablePrefix(const QzHolderInfo& h)
{
    std::string p = h.holderName;
    for (const char* tail : {"Holder", "Info"})
        if (p.size() > strlen(tail) && p.compare(p.size() - strlen(tail), std::string::npos, tail) == 0)
            p.resize(p.size() - strlen(tail));
    return capitalised(p);
}

std::string tableName(const QzHolderInfo& h) { return "qz" + tablePrefix(h) + "Table"; }
std::string indexName(const QzHolderInfo& h) { return "qz" + tablePrefix(h) + "RowIndex"; }

namespace {

const char* const kCtrlText = "The controller's number (m_nAdapterID: its place in the merged controller list).";

// The part stores the pointers, not copies, so the arguments must live as long as the part; string
// literals do.
IndexPart attrPart(const char* name, const char* attr, const char* text)
{
    return {IDX_ATTR, name, attr, nullptr, nullptr, 0, text};
}

IndexPart refPart(const char* name, const char* attr, const char* holder, const char* key, unsigned part,
                  const char* text)
{
    return {IDX_REF, name, attr, holder, key, part, text};
}

IndexPart placePart(const char* name, const char* text) { return {IDX_PLACE, name, nullptr, nullptr, nullptr, 0, text}; }

// The controller (its attribute `ctrl`), then `rest`.
std::vector<IndexPart> byController(const char* ctrl, std::vector<IndexPart> rest = {})
{
    // The controller has to be part 0: references below take part 1 of their target as its device
    // or target id, and a place is counted among objects with equal earlier parts.
    rest.insert(rest.begin(), attrPart("Controller", ctrl, kCtrlText));
    return rest;
}

// An enclosure element: its controller, its enclosure's device id and its
// place among that enclosure's elements of its kind.
std::vector<IndexPart> elementParts()
{
    return byController("m_nAdpID", {refPart("EnclDeviceId", "m_nencloserID", "EnclosureHolder", "m_nencloserID", 1,
                                             "The device id of the element's enclosure (m_ndeviceId of the enclosure "
                                             "whose m_nencloserID the element carries)."),
                                     placePart("Element", "The element's place among the elements of its kind of "
                                                          "that enclosure, from 0.")});
}

// Keyed by holderName, not className. The order of parts is the order of sub-identifiers in a
// row's index, so reordering them moves published rows. A phy reaches both its controller and its
// device through m_nNodeIndex: if that names the topology device indexed 0.3, the phy at position
// 2 has index 0.3.2.
const std::map<std::string, std::vector<IndexPart>>& identities()
{
    static const std::map<std::string, std::vector<IndexPart>> m = {
        {"Adapter", byController("m_nAdapterID")},
        {"BBUHolder", byController("m_nAdapterID")},
        {"DeviceHolder", byController("m_nadpID", {attrPart("DeviceId", "m_nphysDevID", "The drive's device id (m_nphysDevID).")})},
        {"VirtualDevHolder",
         byController("m_nAdapterID", {attrPart("TargetId", "m_ntargetId", "The virtual drive's target id (m_ntargetId).")})},
        {"SpanHolder",
         byController("m_nAdapterID",
                      {refPart("TargetId", "m_nVDIndex", "VirtualDevHolder", "m_nvirtualDevID", 1,
                               "The target id of the span's virtual drive (m_ntargetId of the virtual drive whose "
                               "m_nvirtualDevID the span carries as m_nVDIndex)."),
                       placePart("Span", "The span's place among the spans of that virtual drive, from 0.")})},
        {"ArrayHolder",
         byController("m_nAdapterID", {attrPart("ArrayRef", "m_nArrayRef", "The array's firmware reference (m_nArrayRef).")})},
        {"SpareHolder",
         byController("m_nAdpID", {attrPart("DeviceId", "m_nDeviceId", "The spare drive's device id (m_nDeviceId).")})},
        {"EnclosureHolder",
         byController("m_nAdpID", {attrPart("EnclDeviceId", "m_ndeviceId", "The enclosure's device id (m_ndeviceId).")})},
        {"EncFanHolder", elementParts()},
        {"EncSlotHolder", elementParts()},
        {"EncPSHolder", elementParts()},
        {"EncTSHolder", elementParts()},
        {"EncAlarmInfoHolder", elementParts()},
        {"EncSIMInfoHolder", elementParts()},
        {"TopoDevInfo",
         byController("m_nAdapterID", {placePart("Device", "The device's place in its controller's topology walk, from 0 "
                                                           "(the controller itself).")})},
        {"PhyInfo",
         {refPart("Controller", "m_nNodeIndex", "TopoDevInfo", "m_nIndex", 0,
                  "The controller of the topology device that owns the phy (m_nNodeIndex names it)."),
          refPart("Device", "m_nNodeIndex", "TopoDevInfo", "m_nIndex", 1,
                  "That device's place in its controller's topology walk, from 0."),
          attrPart("PhyPos", "m_nPhyPos", "The phy's position on its device (m_nPhyPos).")}},
    };
    return m;
}

}  // namespace

// The returned reference stays valid, as both tables are static and unchanged once built. The
// fallback has exactly one part, so callers may read element 0 unchecked.
const std::vector<IndexPart>& indexParts(const QzHolderInfo& h)
{
    static const std::vector<IndexPart> position = {
        {IDX_POSITION, "", nullptr, nullptr, nullptr, 0, "The object's position in the holder, plus one."}};
    auto it = identities().find(h.holderName);
    return it == identities().end() ? position : it->second;
}

// `part` must be below indexParts(h).size(); it is not checked. Part 1 of DeviceHolder gives 1001.
// Attribute columns are i + 2, so they stay below the identity columns for up to 998 attributes.
unsigned indexColumn(const QzHolderInfo& h, size_t part)
{
    return indexParts(h)[part].source == IDX_POSITION ? kIndexColumn : kFirstIndexColumn + (unsigned)part;
}

// Part 1 of DeviceHolder gives "qzDeviceIdxDeviceId".
std::string indexPartName(const QzHolderInfo& h, size_t part)
{
    const IndexPart& p = indexParts(h)[part];
    return p.source == IDX_POSITION ? indexName(h) : "qz" + tablePrefix(h) + "Idx" + p.name;
}

namespace {

std::string baseColumnName(const QzHolderInfo& h, const QzAttrInfo& a, const char* tail)
{
    std::string n = a.name;
    // "m_" comes last because it also begins the other two; tried first, it would leave their type
    // letters in the name.
    for (const char* lead : {"m_sz", "m_n", "m_"})
        if (n.compare(0, strlen(lead), lead) == 0) {
            n = n.substr(strlen(lead));
            break;
        }
    std::string clean;
    for (char c : n)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            clean += c;
    // The tail is added before shortening, so it counts towards the limit. For DeviceHolder,
    // "m_nphysDevID" with no tail gives "qzDevicePhysDevID".
    return shortened("qz" + tablePrefix(h), capitalised(clean) + tail);
}

}  // namespace

// The result depends on the attributes before `attr`, so inserting or moving one can rename a
// later column. With m_szState ahead of the integer m_nState, the second ends in "StateInt".
// `attr` must be below h.attrCount.
std::string columnName(const QzHolderInfo& h, size_t attr)
{
    const QzAttrInfo& a = h.attrs[attr];
    std::string name = baseColumnName(h, a, "");
    // An earlier attribute of another kind with the same name but for its
    // prefix (m_szX, m_nX) keeps the plain descriptor; this one is marked.
    for (size_t i = 0; i < attr; i++)
        if (baseColumnName(h, h.attrs[i], "") == name)
            return baseColumnName(h, a, a.kind == QZ_KIND_TEXT ? "Text" : a.kind == QZ_KIND_FLOAT ? "Pct" : "Int");
    return name;
}

std::string trapVarName(const QzTrapVarInfo& v) { return shortened("qzTrap", capitalised(v.name)); }

// Rules match on class and attribute name, so holders of the same class share them. The result
// points into kQzWritable and is not the caller's to free.
const QzWritableInfo* writable(const QzHolderInfo& h, const QzAttrInfo& a)
{
    if (a.kind != QZ_KIND_INT)
        return nullptr;
    for (size_t i = 0; i < kQzWritableCount; i++)
        if (strcmp(kQzWritable[i].className, h.className) == 0 && strcmp(kQzWritable[i].name, a.name) == 0)
            return &kQzWritable[i];
    return nullptr;
}

long floatToHundredths(float v)
{
    // Widened first, so that the product of a large float cannot overflow.
    double x = (double)v * 100.0;
    // Only NaN differs from itself. It would pass both range checks below and reach lround(),
    // whose result for it is unspecified.
    if (!(x == x))
        return 0;
    // The columns are Integer32, so values beyond 32 bits, infinities included, stop at the
    // nearest limit.
    if (x > 2147483647.0)
        return 2147483647L;
    if (x < -2147483648.0)
        return -2147483647L - 1;
    // Rounds rather than truncates: 45.67 is held as a float slightly below that, and truncation
    // would give 4566 instead of 4567. A value of -1 gives -100, which the MIB describes as not
    // reported.
    return lround(x);
}

}  // namespace qzmib
