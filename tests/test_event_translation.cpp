// Translation of controller events into traps: the code table, each group's
// variables, the queue entry of every event, bounded texts.
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "CEventInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// A copy of a trap as the agent's callback saw it.
struct Var {
    // For a text variable the value is -1 and the text is filled; for a number the text stays
    // empty.
    std::string name;
    std::string text;
    int value;
};
// Owns its strings, so it stays valid after the callback has returned and the event record is
// gone.
struct Trap {
    int dllIndex, adapter, type, total, code, sev;
    std::string msg;
    std::vector<Var> vars;
};
std::vector<Trap> gTraps;

// Returns 7 on purpose to differ from the 0 expected of AENCallBack(): the callback's result must
// not be passed on.
int recordTrap(CEventInfo* e)
{
    // strnlen() stops at the end of the field, because a text that fills its field has no
    // terminator.
    Trap t{e->m_nDLLIndex, e->m_nAdapterID, e->m_nEventType, e->m_nTotalVar, e->m_nEventCode, e->m_EVT_SEV,
           std::string(e->m_szTrapMsg, strnlen(e->m_szTrapMsg, sizeof e->m_szTrapMsg)), {}};
    // The copy stops at QZ_TRAP_MAX_VARS, while total keeps the count as reported, so a count that
    // is too large shows up as a difference between total and vars.size().
    for (int i = 0; i < e->m_nTotalVar && i < QZ_TRAP_MAX_VARS; i++) {
        const TrapVar& v = e->m_pTrapVars[i];
        t.vars.push_back({std::string(v.szVarName, strnlen(v.szVarName, sizeof v.szVarName)),
                          std::string(v.szValue, strnlen(v.szValue, sizeof v.szValue)), v.nValue});
    }
    gTraps.push_back(t);
    return 7;
}

class EventTranslation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No storage library: the synchronisation objects exist, nothing else.
        InitializeDll("1.0", "1.0");
        // Set directly and not through startEventProcessing(). The tests call AENCallBack()
        // themselves, so recordTrap() runs within that call and gTraps needs no lock.
        g_pFn = recordTrap;
        // An arbitrary index that RecordFieldsOfATrap expects to find again in the trap.
        gDLLIndex = 4;
        gTraps.clear();
    }

    // Everything not set here is zero, including the status, which marks a proper event, and the
    // arguments, so a test fills in just the fields it checks. The default controller number 2 is
    // what atAdpNumber shows, and locale 0x0002 is what gets queued.
    static KV_EVENT_DETAIL_T event(U32 code, U32 ctrlId = KV_MAKE_CTRL_ID(1, 2))
    {
        KV_EVENT_DETAIL_T e;
        memset(&e, 0, sizeof e);
        e.ctrlId = ctrlId;
        e.evtDetail.code = code;
        e.evtDetail.cl.locale = 0x0002;
        e.evtDetail.cl.evtClass = 1;
        strcpy(e.evtDetail.description, "something happened");
        return e;
    }

    // Pops the entries without taking units from gEventQueSema, so the semaphore keeps its count
    // and can be checked separately afterwards.
    static std::vector<U16> drainQueue()
    {
        std::vector<U16> q;
        while (!gEventQ.empty()) {
            q.push_back(gEventQ.front());
            gEventQ.pop();
        }
        return q;
    }
};

// The codes that the table leaves out between 4 and 335, as published.
const std::vector<std::pair<int, int>> kUnlisted = {
    {5, 6},     {25, 28},   {32, 34},   {43, 45},   {47, 47},   {50, 50},   {52, 52},   {54, 55},
    {57, 57},   {60, 60},   {62, 65},   {69, 69},   {73, 73},   {76, 77},   {79, 79},   {84, 84},
    {90, 90},   {93, 95},   {97, 97},   {99, 99},   {103, 103}, {107, 111}, {115, 137}, {140, 140},
    {157, 160}, {164, 235}, {237, 265}, {267, 283}, {286, 287}, {292, 307}, {323, 327}, {329, 330},
    {332, 334},
};

// Both ends of each range are inclusive; a single code is written as a range with equal ends.
// Codes below 4 or above 335 are never listed.
bool listed(int code)
{
    if (code < 4 || code > 335)
        return false;
    for (auto& r : kUnlisted)
        if (code >= r.first && code <= r.second)
            return false;
    return true;
}

}  // namespace

TEST_F(EventTranslation, ExactlyTheListedCodesMakeATrapAndEveryEventIsQueued)
{
    int traps = 0;
    // Runs past both ends of the table, so codes 0 to 3 and 336 to 400 are checked to make no trap
    // as well.
    for (int code = 0; code <= 400; code++) {
        KV_EVENT_DETAIL_T e = event((U32)code);
        gTraps.clear();
        EXPECT_EQ(AENCallBack(&e), 0);
        EXPECT_EQ(gTraps.size(), listed(code) ? 1u : 0u) << "code " << code;
        traps += (int)gTraps.size();
    }
    // From 4 to 335 there are 332 codes, and the ranges in kUnlisted take out 215 of them, which
    // leaves 117. The fixed number catches a mistake in listed() that the comparison inside the
    // loop would not.
    EXPECT_EQ(traps, 117);
    // One entry for each of the codes 0 to 400, whether or not it made a trap.
    EXPECT_EQ(drainQueue().size(), 401u);
}

TEST_F(EventTranslation, EachGroupFillsItsVariablesInOrder)
{
    // args writes the group's input into the zeroed arguments; vars is the exact list expected, in
    // order. The order matters because the comparison below goes by position.
    struct Case {
        U32 code;
        void (*args)(VX_EVT_ARGS&);
        std::vector<Var> vars;  // value -1 with a text: a text variable
    };
    // The four variables that open every physical drive group. The cases use device 0x1234,
    // enclosure 3 and slot 11 throughout, so that this list can be shared.
    const std::vector<Var> pdVars = {{"atAdpNumber", "", 2}, {"pdID", "", 0x1234}, {"pdEncIndex", "", 3},
                                     {"pdSlotNo", "", 11}};
    // Puts a group's own variables behind the four common ones, so they start at index 4.
    auto plus = [&](std::vector<Var> more) {
        std::vector<Var> v = pdVars;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // The case for code 335 sets the reserved field to 0xFFFF, which must not find its way into
    // the drive number 7.
    const Case cases[] = {
        {40, [](VX_EVT_ARGS& a) { a.rate = 30; }, {{"atRate", "", 30}, {"atAdpNumber", "", 2}}},
        {328, [](VX_EVT_ARGS&) {}, {{"atAdpNumber", "", 2}}},
        {21, [](VX_EVT_ARGS& a) { strcpy(a.str, "img.bin"); }, {{"atFlashImageName", "img.bin", -1}, {"atAdpNumber", "", 2}}},
        {335, [](VX_EVT_ARGS& a) { a.ld.ldNum = 7; a.ld.reserved = 0xFFFF; }, {{"atAdpNumber", "", 2}, {"vdNumber", "", 7}}},
        {81,
         [](VX_EVT_ARGS& a) {
             // Three different numbers, so that mixing up the drive, the old state and the new
             // state would be noticed.
             a.ldState.ld.ldNum = 1;
             a.ldState.prevState = 3;
             a.ldState.newState = 2;
         },
         {{"atAdpNumber", "", 2}, {"vdNumber", "", 1}, {"vdOldState", "", 3}, {"vdNewState", "", 2}}},
        {236,
         [](VX_EVT_ARGS& a) {
             a.pd.deviceId = 0x1234;
             a.pd.enclIndex = 3;
             a.pd.slotNumber = 11;
         },
         pdVars},
        {331,
         [](VX_EVT_ARGS& a) {
             // The previous state 1 is set but expected nowhere: this group reports only the new
             // power state.
             a.pdPowerState.pd = {0x1234, 3, 11};
             a.pdPowerState.prevState = 1;
             a.pdPowerState.newState = 2;
         },
         plus({{"pdNewPowerState", "", 2}})},
        {113,
         [](VX_EVT_ARGS& a) {
             // The lengths decide how many bytes are printed: three bytes of CDB give six digits
             // and two bytes of sense data give four. The digits are upper case without
             // separators, so 0x0b becomes 0B.
             a.cdbSense.pd = {0x1234, 3, 11};
             a.cdbSense.cdbLength = 3;
             a.cdbSense.senseLength = 2;
             a.cdbSense.cdb[0] = 0x2A, a.cdbSense.cdb[1] = 0x0b, a.cdbSense.cdb[2] = 0xff;
             a.cdbSense.sense[0] = 0x70, a.cdbSense.sense[1] = 0x03;
         },
         plus({{"pdCDBData", "2A0BFF", -1}, {"pdSenceData", "7003", -1}})},
        {114,
         [](VX_EVT_ARGS& a) {
             a.pdState.pd = {0x1234, 3, 11};
             a.pdState.prevState = 0x18;
             a.pdState.newState = 0x11;
         },
         plus({{"pdOldState", "", 0x18}, {"pdNewState", "", 0x11}})},
        {289,
         [](VX_EVT_ARGS& a) {
             a.pdAddr.deviceId = 0x1234;
             a.pdAddr.enclDeviceId = 0xFFFF;
             a.pdAddr.enclIndex = 3;
             a.pdAddr.slotNumber = 11;
             // Each address is printed as 16 lower-case hex digits with leading zeros, and the two
             // are joined by a comma and a space.
             a.pdAddr.sasAddr[0] = 0x5000c500a1b2c3d4ull;
             a.pdAddr.sasAddr[1] = 0x1ull;
         },
         plus({{"pdEnclDeviceId", "", 0xFFFF}, {"pdSASId", "5000c500a1b2c3d4, 0000000000000001", -1}})},
        {291,
         [](VX_EVT_ARGS& a) {
             a.pdPathInfo.pd = {0x1234, 3, 11};
             a.pdPathInfo.path = 1;
             // The variable holds an int, so the expected value is the low 32 bits of the address,
             // 0xdeadbeef.
             a.pdPathInfo.sasAddr = 0x5000c500deadbeefull;
         },
         plus({{"pdEnclDeviceId", "", 3}, {"pdSASAdd", "", (int)0xdeadbeefu}, {"pdPath", "", 1}})},
        {285,
         [](VX_EVT_ARGS& a) {
             a.pdFRU.pd = {0x1234, 3, 11};
             strcpy(a.pdFRU.FRU, "FRU-42");
         },
         plus({{"pdEnclDeviceId", "", 3}, {"pdFRU", "FRU-42", -1}})},
    };
    for (const Case& c : cases) {
        KV_EVENT_DETAIL_T e = event(c.code);
        c.args(e.evtDetail.args);
        gTraps.clear();
        AENCallBack(&e);
        // Has to be an ASSERT, since the next line reads the first trap.
        ASSERT_EQ(gTraps.size(), 1u) << c.code;
        const Trap& t = gTraps[0];
        EXPECT_EQ(t.total, (int)c.vars.size()) << c.code;
        ASSERT_EQ(t.vars.size(), c.vars.size()) << c.code;
        for (size_t i = 0; i < c.vars.size(); i++) {
            EXPECT_EQ(t.vars[i].name, c.vars[i].name) << c.code << " variable " << i;
            EXPECT_EQ(t.vars[i].text, c.vars[i].text) << c.code << " " << c.vars[i].name;
            EXPECT_EQ(t.vars[i].value, c.vars[i].value) << c.code << " " << c.vars[i].name;
        }
    }
}

TEST_F(EventTranslation, RecordFieldsOfATrap)
{
    // Code 21 with "fw.rom" on controller 3 of library type 2.
    KV_EVENT_DETAIL_T e = event(21, KV_MAKE_CTRL_ID(2, 3));
    strcpy(e.evtDetail.args.str, "fw.rom");
    // w covers the locale and the class together; clearing it first removes what event() had put
    // there.
    e.evtDetail.cl.w = 0;
    e.evtDetail.cl.locale = 0x8001;
    // The class is a signed byte, so 0xFF is -1 and must arrive as severity -1, not as 255.
    e.evtDetail.cl.evtClass = (S8)0xFF;
    ASSERT_EQ(AENCallBack(&e), 0);
    ASSERT_EQ(gTraps.size(), 1u);
    const Trap& t = gTraps[0];
    EXPECT_EQ(t.adapter, 3);
    EXPECT_EQ(t.dllIndex, 4);
    // The locale is widened without a sign: 0x8001 is 32768 + 1. Taken as a signed 16-bit number
    // it would be -32767.
    EXPECT_EQ(t.type, 32769);
    EXPECT_EQ(t.sev, -1);
    EXPECT_EQ(t.code, 21);
    EXPECT_EQ(t.msg, "something happened");
    ASSERT_EQ(t.total, 2);
    EXPECT_EQ(t.vars[0].name, "atFlashImageName");
    EXPECT_EQ(t.vars[0].text, "fw.rom");
    EXPECT_EQ(t.vars[0].value, -1);
    EXPECT_EQ(t.vars[1].name, "atAdpNumber");
    EXPECT_EQ(t.vars[1].value, 3);
    EXPECT_EQ(drainQueue(), std::vector<U16>{0x8001});
}

// The second CDB byte was never set and prints as 00, giving 2800, because the length and not the
// content ends the text. The sense length is 0, so its text is empty. Both follow the four drive
// variables, at index 4 and 5.
TEST_F(EventTranslation, Code113WithATwoByteCdbAndNoSense)
{
    KV_EVENT_DETAIL_T e = event(113);
    e.evtDetail.args.cdbSense.cdbLength = 2;
    e.evtDetail.args.cdbSense.cdb[0] = 0x28;
    e.evtDetail.args.cdbSense.sense[0] = 0x70;  // beyond senseLength 0
    AENCallBack(&e);
    ASSERT_EQ(gTraps.size(), 1u);
    EXPECT_EQ(gTraps[0].vars[4].text, "2800");
    EXPECT_EQ(gTraps[0].vars[5].text, "");
}

// A status other than zero marks an error report and not an event: it comes back as the result,
// with no trap and no queue entry. A null record is answered with 0 and leaves the queue alone
// too.
TEST_F(EventTranslation, ErrorReportQueuesNothingAndCallsNoOne)
{
    KV_EVENT_DETAIL_T e = event(21);
    e.status = 5;
    EXPECT_EQ(AENCallBack(&e), 5);
    EXPECT_TRUE(gTraps.empty());
    EXPECT_TRUE(gEventQ.empty());
    EXPECT_EQ(AENCallBack(nullptr), 0);
    EXPECT_TRUE(gEventQ.empty());
}

// The queue does not depend on the trap callback. Code 114 would make a trap and code 5 would not,
// yet both must be queued, in the order of their arrival.
TEST_F(EventTranslation, WithoutACallbackEventsAreStillQueued)
{
    g_pFn = nullptr;
    KV_EVENT_DETAIL_T e = event(114);
    KV_EVENT_DETAIL_T f = event(5);
    f.evtDetail.cl.locale = 0x0040;
    EXPECT_EQ(AENCallBack(&e), 0);
    EXPECT_EQ(AENCallBack(&f), 0);
    EXPECT_EQ(drainQueue(), (std::vector<U16>{0x0002, 0x0040}));
    // Every queued entry was posted once.
    int units = 0;
    // sem_trywait() takes one unit at a time and fails instead of blocking when none is left, so
    // the loop counts the posts.
    while (sem_trywait(&gEventQueSema) == 0)
        units++;
    EXPECT_EQ(units, 2);
}

TEST_F(EventTranslation, TextsAreBoundedByTheirFields)
{
    // Texts that fill their fields without a terminator, lengths beyond
    // their arrays.
    KV_EVENT_DETAIL_T e = event(21);
    // Fills the whole array, leaving no room for a terminator; the expected 96 and 128 characters
    // are the full field sizes.
    memset(e.evtDetail.args.str, 'a', sizeof e.evtDetail.args.str);
    memset(e.evtDetail.description, 'd', sizeof e.evtDetail.description);
    AENCallBack(&e);
    ASSERT_EQ(gTraps.size(), 1u);
    EXPECT_EQ(gTraps[0].vars[0].text, std::string(96, 'a'));
    EXPECT_EQ(gTraps[0].msg, std::string(128, 'd'));

    KV_EVENT_DETAIL_T f = event(285);
    memset(f.evtDetail.args.pdFRU.FRU, 'F', sizeof f.evtDetail.args.pdFRU.FRU);
    // Fills the bytes from offset 20 up to 96, directly behind the FRU text, so that reading
    // beyond its 16 characters would bring an X into the result.
    memset((char*)&f.evtDetail.args + 20, 'X', 76);
    gTraps.clear();
    AENCallBack(&f);
    ASSERT_EQ(gTraps.size(), 1u);
    EXPECT_EQ(gTraps[0].vars[5].text, std::string(16, 'F'));

    KV_EVENT_DETAIL_T g = event(113);
    // Both lengths exceed their arrays of 16 and 64 bytes and must be cut to them, which gives 32
    // and 128 hex digits.
    g.evtDetail.args.cdbSense.cdbLength = 200;
    g.evtDetail.args.cdbSense.senseLength = 255;
    memset(g.evtDetail.args.cdbSense.cdb, 0xAB, 16);
    memset(g.evtDetail.args.cdbSense.sense, 0xCD, 64);
    gTraps.clear();
    AENCallBack(&g);
    ASSERT_EQ(gTraps.size(), 1u);
    auto repeat = [](const char* s, int n) {
        std::string r;
        while (n--)
            r += s;
        return r;
    };
    EXPECT_EQ(gTraps[0].vars[4].text, repeat("AB", 16));
    EXPECT_EQ(gTraps[0].vars[5].text, repeat("CD", 64));
}
