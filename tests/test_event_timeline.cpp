// Events from the simulated host: the fixture's timeline with the model
// changes it reports, injected events, and the holders after the refresh.
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "CEventInfo.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Holds plain values only, so a test can compare them after the callback has returned and its
// event record is no longer at hand.
struct Seen {
    int code, adapter, sev;
    std::vector<int> values;
};
std::mutex gMutex;
std::vector<Seen> gSeen;

// Copies the event before taking the lock, so the mutex is held just for the append. The test
// thread polls seen() while events arrive, which is why both sides lock gMutex.
int onTrap(CEventInfo* e)
{
    Seen s{e->m_nEventCode, e->m_nAdapterID, e->m_EVT_SEV, {}};
    for (int i = 0; i < e->m_nTotalVar; i++)
        s.values.push_back(e->m_pTrapVars[i].nValue);
    std::lock_guard<std::mutex> g(gMutex);
    gSeen.push_back(s);
    return 0;
}

// Returns a copy made under the lock, so a caller can index the result while further events are
// being appended.
std::vector<Seen> seen()
{
    std::lock_guard<std::mutex> g(gMutex);
    return gSeen;
}

// Polls every 10 ms, so the default of 20000 gives up to 2000 rounds. The condition is evaluated
// once more after the loop: a change during the last sleep still counts, but a condition that was
// true once must still be true on that second call.
template <class F>
bool waitFor(F cond, int ms = 20000)
{
    for (int i = 0; i < ms / 10 && !cond(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
}

// The index is a position in the holder, not a device id: with the hosts below, position 0 is
// device 4 and position 1 is device 7. A failed read leaves v alone, so -99 means that there was
// no such drive.
int pdState(int index)
{
    int v = -99;
    gCDeviceHolder.getValueByIndex(index, const_cast<char*>("m_npdState"), v);
    return v;
}

// The event's own fields and its "change" do separate jobs: prevState and newState end up in the
// trap, while "change" alters the drive that a later refresh reads. Both say 17 here so that the
// trap and the holder agree. newestSeqNum 500 makes 501 the next number to be given out.
const char kHost[] = R"({
  "libraries": {"libkovanaqz": {"controllers": [{"number": 2, "info": {"maxPds": 8},
      "event_log": {"newestSeqNum": 500},
      "drives": [{"deviceId": 4, "fwState": 24}, {"deviceId": 7, "fwState": 24}]}]}},
  "timeline": [
    {"at_ms": 300, "library": 1, "controller": 2, "code": 114, "class": 2, "locale": "0x0002",
     "description": "Drive 7 failed", "pd": {"deviceId": 7, "enclIndex": 1, "slotNumber": 5},
     "prevState": 24, "newState": 17, "change": {"drives": [{"deviceId": 7, "fwState": 17}]}}
  ]})";

// The same two drives without a timeline, so the injected events are the only ones a test sees.
const char kQuietHost[] = R"({
  "libraries": {"libkovanaqz": {"controllers": [{"number": 2, "info": {"maxPds": 8},
      "drives": [{"deviceId": 4, "fwState": 24}, {"deviceId": 7, "fwState": 24}]}]}}})";

class EventTimeline : public ::testing::Test {
protected:
    // gSeen is global and outlives each test, so it is emptied here; otherwise seen()[0] could be
    // an event of an earlier test.
    void SetUp() override
    {
        qztest::preloadStorage();
        gSeen.clear();
    }
    // The test framework also runs this after a failed ASSERT has left the test body early, so a
    // registration that is still active does not carry over into the next test.
    void TearDown() override
    {
        kvsim_events_detach();
        readyForUnload();
    }
};

}  // namespace

TEST_F(EventTimeline, ADriveFailingShowsInItsTrapAndThenInTheHolder)
{
    // The host has to be loaded before InitializeDll(), which fills the holders from it: the two
    // drives are expected right after the call.
    qztest::loadFixture(kHost);
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(gCDeviceHolder.getNoOfInstance(), 2);
    EXPECT_EQ(pdState(1), 24);

    // The timeline starts with the registration.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(seen().empty());
    // Taken before the registration call, so the time spent inside the call is included and the
    // measured delay cannot come out too short.
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(startEventProcessing(onTrap, 0), 0u);
    ASSERT_TRUE(waitFor([] { return !seen().empty(); }));
    // The sleep of 400 ms was longer than the event's at_ms of 300. Had the timeline started when
    // the fixture was loaded, the event would already be due and would arrive well under 300 ms
    // after registering.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    Seen s = seen()[0];
    EXPECT_EQ(s.code, 114);
    EXPECT_EQ(s.adapter, 2);
    EXPECT_EQ(s.sev, 2);
    // Adapter 2, device 7, enclosure 1, slot 5, then the old state 24 and the new state 17.
    EXPECT_EQ(s.values, (std::vector<int>{2, 7, 1, 5, 24, 17}));

    // The holder shows the new state once the refresh after the event ran.
    EXPECT_TRUE(waitFor([] { return pdState(1) == 17; }));
    // Device 4 is not named in the change and must come through the refresh as it was.
    EXPECT_EQ(pdState(0), 24);
    EXPECT_EQ(kvsim_events_wait_idle(20000), 0);
}

TEST_F(EventTimeline, InjectedEventsTakeTheNextSequenceNumbersAndFollowTheRegistration)
{
    qztest::loadFixture(kHost);
    InitializeDll("1.0", "1.0");

    struct Rec {
        U32 seq, regId;
    };
    // The callback is a plain function pointer, so its lambda cannot capture anything; static
    // variables can be used without a capture. They keep their contents between runs of the test,
    // hence the clear().
    static std::vector<Rec> recs;
    static std::mutex m;
    recs.clear();
    pCallBackFunc raw = [](KV_EVENT_DETAIL_T* e) {
        std::lock_guard<std::mutex> g(m);
        recs.push_back({e->evtDetail.seqNum, e->registrationId});
        return 0;
    };
    // A registration of our own, for warnings and worse from sequence 502 on.
    KV_REG_AEN_INPUT_T in;
    memset(&in, 0, sizeof in);
    in.count = 1;
    in.regAenInfo[0].ctrlId = KV_MAKE_CTRL_ID(1, 2);
    // Every locale bit is set, which leaves the class and the start sequence to decide in this
    // test.
    in.regAenInfo[0].eventMask.locale = 0xFFFF;
    in.regAenInfo[0].eventMask.evtClass = 1;
    // The fixture's newest event is 500, so the first injected one becomes 501 and falls just
    // short of this start.
    in.regAenInfo[0].evtSeqNum = 502;
    in.pFunc = raw;
    KV_REG_AEN_OUTPUT_T out;
    QzCommand c(KV_REGISTER_AEN, 0, &out, sizeof out);
    // The constructor is given the output buffer only; the input structure is attached by hand and
    // has to stay alive until send() returns.
    c.rec.pCmdParam = &in;
    ASSERT_EQ(c.send(), 0u);
    EXPECT_EQ(out.regCtrlCount, 1u);
    EXPECT_EQ(out.regCtrlId[0], KV_MAKE_CTRL_ID(1, 2));

    // Numbers run on from the newest one: 501, 502, 503, then the explicit 900, and the last event
    // continues from there with 901. A filtered event still uses up its number, so the first
    // record that arrives is 503 and not 501.
    const char* events[] = {
        R"({"library": 1, "controller": 2, "code": 40, "class": 1})",   // 501: before the first wanted
        R"({"library": 1, "controller": 2, "code": 40, "class": 0})",   // 502: class too low
        R"({"library": 1, "controller": 2, "code": 40, "class": 3})",   // 503
        R"({"library": 1, "controller": 2, "code": 40, "class": 1, "seq": 900})",
        R"({"library": 1, "controller": 2, "code": 40, "class": 1})",   // 901
    };
    for (const char* e : events)
        ASSERT_EQ(kvsim_inject_event_json(e), 0) << kvsim_last_error();
    ASSERT_EQ(kvsim_events_wait_idle(20000), 0);
    // The timeline's event may have come too, after these.
    {
        std::lock_guard<std::mutex> g(m);
        ASSERT_GE(recs.size(), 3u);
        EXPECT_EQ(recs[0].seq, 503u);
        EXPECT_EQ(recs[1].seq, 900u);
        EXPECT_EQ(recs[2].seq, 901u);
        // The id handed out at registration comes back with each record checked here, and it is
        // the same id that cancels the registration below.
        EXPECT_EQ(recs[0].regId, out.uniqueId);
    }
    VX_EVT_LOG_INFO log;
    QzCommand info(KV_GET_EVENT_LOG_INFO, KV_MAKE_CTRL_ID(1, 2), &log, sizeof log);
    ASSERT_EQ(info.send(), 0u);
    // A lower bound, because the timeline's event may have taken 902 by now.
    EXPECT_GE(log.newestSeqNum, 901u);

    QzCommand cancel(KV_UNREGISTER_AEN, 0, nullptr, 0);
    cancel.rec.cmdParam_4b[0] = out.uniqueId;
    EXPECT_EQ(cancel.send(), 0u);
    // startEventProcessing() is not called in this test, so the registration made above is the
    // only one and the count must drop to zero.
    EXPECT_EQ(kvsim_registration_count(), 0);
}

// Device 4 exists and is updated in place, device 9 is unknown and is appended as a third drive,
// and device 7 is not mentioned and keeps state 24. Code 5 makes no trap, so the refresh must
// follow from the queued event alone.
TEST_F(EventTimeline, ChangesMergeIntoTheControllerByDeviceId)
{
    qztest::loadFixture(kQuietHost);
    InitializeDll("1.0", "1.0");
    ASSERT_EQ(startEventProcessing(onTrap, 0), 0u);
    // The drive changes; the other drive and the controller stay as they were.
    ASSERT_EQ(kvsim_inject_event_json(R"({"library": 1, "controller": 2, "code": 5, "locale": 2,
        "change": {"drives": [{"deviceId": 4, "fwState": 20}, {"deviceId": 9, "fwState": 0}]}})"),
              0)
        << kvsim_last_error();
    ASSERT_TRUE(waitFor([] { return gCDeviceHolder.getNoOfInstance() == 3; }));
    // Until the refresh has brought in the third drive, pdState(2) gives -99, so a missing drive
    // cannot pass for state 0.
    EXPECT_TRUE(waitFor([] { return pdState(0) == 20 && pdState(2) == 0; }));
    EXPECT_EQ(pdState(1), 24);
}

TEST_F(EventTimeline, ABatteryFailureShowsInTheVirtualDrivesCachePolicy)
{
    // Write-back that needs a good battery falls back to write-through when
    // the battery fails; the battery event alone must bring that to the holder.
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 2,
        "virtual_drives": [{"targetId": 0, "properties": {"currentCachePolicy": "0x01"}}]}]}}})");
    InitializeDll("1.0", "1.0");
    // rfind() with position 0 can match only at the start of the text, so this is a prefix test.
    // The comma belongs to the prefix, and whatever follows it is left open.
    ASSERT_EQ(qztest::readText("VirtualDevHolder", 0, "m_szCurrentCachePolicy").rfind("WriteBack,", 0), 0u);
    ASSERT_EQ(startEventProcessing(onTrap, 0), 0u);
    // Only the locale marks this as a battery event; code 5 is not in the trap table. The change
    // takes the current policy from 0x01 to 0, which the holder has to show as write-through.
    ASSERT_EQ(kvsim_inject_event_json(R"({"library": 1, "controller": 2, "code": 5, "locale": "0x0008",
        "change": {"virtual_drives": [{"targetId": 0, "properties": {"currentCachePolicy": 0}}]}})"),
              0)
        << kvsim_last_error();
    EXPECT_TRUE(waitFor(
        [] { return qztest::readText("VirtualDevHolder", 0, "m_szCurrentCachePolicy").rfind("WriteThrough,", 0) == 0; }))
        << qztest::readText("VirtualDevHolder", 0, "m_szCurrentCachePolicy");
}

// A plain TEST without the fixture class: the cases exercise the loader and the injection calls,
// and need neither filled holders nor a registration.
TEST(EventTimelineFixture, BadEntriesAreRefusedNamingTheField)
{
    const struct {
        // A std::string and not a char pointer, because the case with the overlong text is put
        // together at run time from 97 characters.
        std::string entry;
        const char* error;
    } cases[] = {
        {R"({"library": 1, "controller": 2})", "timeline[0].code"},
        {R"({"library": 3, "controller": 2, "code": 1})", "timeline[0].library"},
        {R"({"library": 1, "controller": 9, "code": 1})", "timeline[0].controller"},
        {R"({"library": 1, "controller": 2, "code": 1, "colour": 1})", "timeline[0].colour"},
        {R"({"library": 1, "controller": 2, "code": 1, "text": ")" + std::string(97, 'x') + R"("})",
         "timeline[0].text"},
        {R"({"library": 1, "controller": 2, "code": 1, "change": {"drives": [{"deviceId": 4, "fwState": "x"}]}})",
         "fwState"},
        {R"({"library": 1, "controller": 2, "code": 1, "change": 5})", "timeline[0].change"},
    };
    for (const auto& c : cases) {
        // Each entry becomes the only one in the timeline, so its position in the error is
        // timeline[0]. The host has just controller 2 in its one library, which makes library 3
        // and controller 9 unknown.
        std::string fixture = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 2,
            "drives": [{"deviceId": 4}]}]}}, "timeline": [)" +
                              c.entry + "]}";
        EXPECT_EQ(kvsim_load_fixture_json(fixture.c_str()), -1) << c.entry;
        // Searches for the field name within the message, so the rest of the wording may change
        // freely.
        EXPECT_NE(std::string(kvsim_last_error()).find(c.error), std::string::npos)
            << c.entry << ": " << kvsim_last_error();
    }
    // Injection reports failure with the same -1, here for JSON that ends too early and then for a
    // null event with a length of 10.
    EXPECT_EQ(kvsim_inject_event_json("{"), -1);
    EXPECT_EQ(kvsim_inject_event(nullptr, 10), -1);
}
