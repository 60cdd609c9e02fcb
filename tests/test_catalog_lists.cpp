// The catalogue's lists of writable attributes and trap variables, which
// the MIB generator and qzagentd work from, agree with what the plug-in
// does.
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "CEventInfo.h"
#include "QzCatalog.h"
#include "qzread.h"

namespace {

// The kinds are combined as bits. A name sent once as an integer and once as a text ends up as 3,
// which matches neither kind in the final comparison.
std::map<std::string, int> gSeen;  // variable name -> 1 integer, 2 text
bool gKindsRight = true;

// Stands in for the trap sender and notes the name and kind of each variable. It is a plain
// function set in g_pFn, so its results go into the globals above.
int recordVars(CEventInfo* e)
{
    for (int i = 0; i < e->m_nTotalVar && i < QZ_TRAP_MAX_VARS; i++) {
        const TrapVar& v = e->m_pTrapVars[i];
        // The name may fill its field without a terminator, so its length is limited to the field.
        std::string name(v.szVarName, strnlen(v.szVarName, sizeof v.szVarName));
        // -1 in nValue is the only mark of a text. An integer that happened to be -1 would be
        // counted as text, which is why the test fills the events with another value.
        bool text = v.nValue == -1;
        // An integer variable must leave its text empty; for a text variable there is nothing to
        // check here.
        if (text ? false : v.szValue[0] != 0)
            gKindsRight = false;
        gSeen[name] |= text ? 2 : 1;
    }
    return 0;
}

// Answers null for a name the catalogue does not have, and the caller has to check that before
// using the entry.
const QzTrapVarInfo* trapVar(const std::string& name)
{
    for (size_t i = 0; i < kQzTrapVarCount; i++)
        if (name == kQzTrapVars[i].name)
            return &kQzTrapVars[i];
    return nullptr;
}

}  // namespace

// Every code with every argument non-zero: an integer variable carries a
// value other than -1, a text leaves nValue at -1.
TEST(CatalogLists, TrapVariablesAreTheOnesThePluginSendsWithTheirKinds)
{
    InitializeDll("1.0", "1.0");
    // Set after InitializeDll and before the first event, since AENCallBack passes its traps to
    // this function.
    g_pFn = recordVars;
    for (U32 code = 0; code <= 400; code++) {
        KV_EVENT_DETAIL_T e;
        // The fill makes a four-byte argument 0x11111111, which is neither zero nor -1, so
        // integers and texts stay distinguishable.
        memset(&e, 0x11, sizeof e);
        e.status = 0;
        e.evtDetail.code = code;
        // The fill would otherwise also serve as these two lengths; 4 keeps them small and still
        // non-zero.
        e.evtDetail.args.cdbSense.cdbLength = 4;
        e.evtDetail.args.cdbSense.senseLength = 4;
        // The fill leaves no zero byte in the description, so it needs an explicit end.
        e.evtDetail.description[sizeof e.evtDetail.description - 1] = 0;
        AENCallBack(&e);
    }
    EXPECT_TRUE(gKindsRight);
    // The comparison runs both ways: first each variable sent must be in the catalogue with the
    // same kind, then each catalogue entry must have been sent by some code.
    for (const auto& kv : gSeen) {
        const QzTrapVarInfo* v = trapVar(kv.first);
        ASSERT_NE(v, nullptr) << kv.first << " is not in QzTrapVars.def";
        EXPECT_EQ(kv.second, v->kind == QZ_KIND_TEXT ? 2 : 1) << kv.first;
    }
    for (size_t i = 0; i < kQzTrapVarCount; i++)
        EXPECT_TRUE(gSeen.count(kQzTrapVars[i].name)) << kQzTrapVars[i].name << " never sent";
}

// The writable attributes take their bounds and nothing outside them, and
// every other integer attribute of their classes refuses a write.
TEST(CatalogLists, WritableAttributesAreExactlyThePluginsWithTheirRanges)
{
    qztest::start(kvsim_default_fixture());
    for (size_t k = 0; k < kQzHolderCount; k++) {
        const QzHolderInfo& h = kQzHolders[k];
        bool hasWritable = false;
        // Classes without a writable attribute are skipped, so nothing is claimed about writes to
        // them.
        for (size_t w = 0; w < kQzWritableCount; w++)
            hasWritable = hasWritable || strcmp(kQzWritable[w].className, h.className) == 0;
        if (!hasWritable)
            continue;
        CBaseHolder* holder = qztest::holder(h.holderName);
        // The writes below go to object 0, which therefore has to exist.
        ASSERT_GT(holder->getNoOfInstance(), 0) << h.holderName;
        for (size_t i = 0; i < h.attrCount; i++) {
            if (h.attrs[i].kind != QZ_KIND_INT)
                continue;
            char* name = const_cast<char*>(h.attrs[i].name);
            const QzWritableInfo* w = nullptr;
            // Class and name must both match, because a name alone does not identify an attribute
            // across classes.
            for (size_t j = 0; j < kQzWritableCount; j++)
                if (strcmp(kQzWritable[j].className, h.className) == 0 && strcmp(kQzWritable[j].name, name) == 0)
                    w = &kQzWritable[j];
            if (!w) {
                EXPECT_EQ(holder->setValueByIndex(0, name, 1), -1) << h.className << "." << name << " is writable";
                continue;
            }
            // Some attributes can be written only while another attribute of the same object,
            // named by flag, reads 1. Otherwise even a value within the range has to be refused.
            bool allowed = true;
            if (w->flag)
                allowed = qztest::readInt(h.holderName, 0, w->flag) == 1;
            EXPECT_EQ(holder->setValueByIndex(0, name, w->highest), allowed ? 0 : -1) << name;
            EXPECT_EQ(holder->setValueByIndex(0, name, w->lowest), allowed ? 0 : -1) << name;
            // One step outside either bound is refused whether or not the flag allows writing.
            EXPECT_EQ(holder->setValueByIndex(0, name, w->highest + 1), -1) << name;
            EXPECT_EQ(holder->setValueByIndex(0, name, w->lowest - 1), -1) << name;
        }
    }
}

// A write that the storage library refuses answers what the list says of
// its class: the library's status itself, or 1.
TEST(CatalogLists, RefusedWritesAnswerAsTheListSays)
{
    qztest::start(kvsim_default_fixture());
    const unsigned kRefusal = 0x2A;
    std::set<std::string> tried;
    for (size_t w = 0; w < kQzWritableCount; w++) {
        const QzWritableInfo& wr = kQzWritable[w];
        if (wr.flag || !tried.insert(wr.className).second)
            continue;
        const QzHolderInfo* h = nullptr;
        for (size_t k = 0; k < kQzHolderCount && !h; k++)
            if (strcmp(kQzHolders[k].className, wr.className) == 0)
                h = &kQzHolders[k];
        ASSERT_NE(h, nullptr) << wr.className;
        ASSERT_EQ(kvsim_fail(KVSIM_ALL_COMMANDS, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, kRefusal, 0), 0);
        int rc = qztest::holder(h->holderName)->setValueByIndex(0, const_cast<char*>(wr.name), wr.lowest);
        kvsim_clear_rules();
        EXPECT_EQ(rc, qzWritePassesStatus(wr.className) ? (int)kRefusal : 1) << wr.className << "." << wr.name;
    }
    EXPECT_FALSE(tried.empty());
}

// The tools count on the lists' codes: each kind's operation codes run 1,
// 2, ... in list order (the metrics name an operation by its position), and
// a state code stands once in its list.
TEST(CatalogLists, OperationCodesCountFromOneAndStateCodesStandOnce)
{
    int next[2] = {1, 1};
    for (const QzOperationInfo& o : kQzOperations)
        EXPECT_EQ(o.code, next[o.kind]++) << o.name;
    for (auto list : {std::make_pair(kQzDriveStates, sizeof kQzDriveStates / sizeof kQzDriveStates[0]),
                      std::make_pair(kQzVirtualDriveStates, sizeof kQzVirtualDriveStates / sizeof kQzVirtualDriveStates[0]),
                      std::make_pair(kQzElementStates, sizeof kQzElementStates / sizeof kQzElementStates[0])}) {
        std::set<int> codes;
        for (size_t i = 0; i < list.second; i++)
            EXPECT_TRUE(codes.insert(list.first[i].code).second) << list.first[i].words;
    }
}

// Each collector refills exactly the holders whose catalog entry names it:
// the ones whose objects it replaces.
TEST(CatalogLists, EachHolderNamesTheCollectorThatRefillsIt)
{
    // The catalogue names collectors by text, so each name is paired here with the function to
    // call.
    const struct {
        const char* symbol;
        int (*collect)();
    } collectors[] = {
        {"GetCtrlInfo", GetCtrlInfo},       {"GetDeviceInfo", GetDeviceInfo},
        {"GetVDInfo", GetVDInfo},           {"GetArrayAndSpareInfo", GetArrayAndSpareInfo},
        {"GetEnclosureInfo", GetEnclosureInfo}, {"GetBBUInfo", GetBBUInfo},
        {"GetTopologyInfo", GetTopologyInfo},
    };
    // Fails when the catalogue gains a collector that the table above lacks, which would otherwise
    // go untested.
    ASSERT_EQ(sizeof collectors / sizeof collectors[0], (size_t)QZ_COLLECTOR_COUNT);
    qztest::start(kvsim_default_fixture());
    for (size_t k = 0; k < kQzHolderCount; k++)
        ASSERT_GT(qztest::count(kQzHolders[k].holderName), 0) << kQzHolders[k].holderName;
    for (const auto& c : collectors) {
        // The pointers are taken again for each collector, as the previous one has replaced some
        // objects. They are only compared and never followed, since the objects behind them may be
        // gone.
        CBaseObj* before[QZ_HOLDER_COUNT];
        for (size_t k = 0; k < kQzHolderCount; k++)
            before[k] = qztest::holder(kQzHolders[k].holderName)->objectAt(0);
        c.collect();
        for (size_t k = 0; k < kQzHolderCount; k++) {
            const QzHolderInfo& h = kQzHolders[k];
            // A negative collector means that none refills the holder. It has to be ruled out
            // before it is used as an index, and such a holder must keep its object through all
            // the runs.
            bool named = h.collector >= 0 && strcmp(kQzCollectors[h.collector].symbol, c.symbol) == 0;
            bool refilled = qztest::holder(h.holderName)->objectAt(0) != before[k];
            EXPECT_EQ(refilled, named) << c.symbol << " and " << h.holderName;
        }
    }
}

// The event classes the records carry and the words the tools show for them.
TEST(CatalogLists, EventClassesHaveTheirValuesAndWords)
{
    static_assert(VX_EVT_CLASS_DEBUG == -2 && VX_EVT_CLASS_PROGRESS == -1 && VX_EVT_CLASS_INFO == 0 &&
                      VX_EVT_CLASS_WARNING == 1 && VX_EVT_CLASS_CRITICAL == 2 && VX_EVT_CLASS_FATAL == 3 &&
                      VX_EVT_CLASS_DEAD == 4,
                  "event class values");
    // Both neighbours of the range -2 to 4 are tried, and -128 as the lowest value of a signed
    // byte.
    const struct {
        int value;
        const char* word;
    } cases[] = {
        {-2, "debug"},   {-1, "progress"}, {0, "info"},     {1, "warning"},  {2, "critical"},
        {3, "fatal"},    {4, "dead"},      {-3, "unknown"}, {5, "unknown"},  {-128, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(qzEventClassWord(c.value), c.word) << c.value;
}
