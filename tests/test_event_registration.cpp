// Registration for controller events: the registration record, its
// failures, the stored callback, cancelling, more controllers than one
// registration holds, and event classes.
#include <string.h>

#include "CEventInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Drives startEventProcessing(), registerNotification() and UnregisterForAEN() against the
// simulated library and checks both what is sent and what is remembered. The fixture's start()
// initializes the library and then clears the command log, so log positions count from the first
// registration step. Sent records are fetched back from the log, while the stored callback, ids
// and registration entries are read from globals. TearDown() shuts the library down after each
// test, including those that leave the refresh thread running.
const char kTwoControllers[] = R"({
  "libraries": {
    "libkovanaqz": {"controllers": [{"number": 0, "event_log": {"newestSeqNum": 41, "oldestSeqNum": 3}}]},
    "libkovanaqz-2": {"controllers": [{"number": 5, "event_log": {"newestSeqNum": 7}}]}
  }})";

// The two callbacks differ only in address, which is what the tests compare with g_pFn.
int firstCallback(CEventInfo*) { return 0; }
int secondCallback(CEventInfo*) { return 0; }

// Positions in the command log of one command.
std::vector<int> positionsOf(unsigned command)
{
    std::vector<int> v;
    std::vector<kvsim_log_entry> log = qztest::commandLog();
    // The positions refer to the whole log since it was last cleared, which is the index
    // registrationInput() needs.
    for (size_t i = 0; i < log.size(); i++)
        if (log[i].command == command)
            v.push_back((int)i);
    return v;
}

// Fetches the record that was sent with a logged command. The size must match exactly, and the
// zeroing gives defined contents if the fetch fails.
KV_REG_AEN_INPUT_T registrationInput(int logIndex)
{
    KV_REG_AEN_INPUT_T in;
    memset(&in, 0, sizeof in);
    EXPECT_EQ(kvsim_log_extra(logIndex, &in, sizeof in), (int)sizeof in);
    return in;
}

class EventRegistration : public ::testing::Test {
protected:
    // The order matters: the fixture must be in place before InitializeDll() looks for
    // controllers, and the log is cleared last so that start-up commands do not count.
    void start(const char* fixture)
    {
        qztest::preloadStorage();
        qztest::loadFixture(fixture);
        InitializeDll("1.0", "1.0");
        kvsim_log_clear();
    }
    void TearDown() override
    {
        kvsim_events_detach();
        readyForUnload();
    }
};

}  // namespace

TEST_F(EventRegistration, RecordCarriesEveryControllerWithItsNextSequenceNumber)
{
    start(kTwoControllers);
    ASSERT_EQ(startEventProcessing(firstCallback, 9), 0u);
    EXPECT_EQ(gDLLIndex, 9);

    std::vector<kvsim_log_entry> log = qztest::commandLog();
    // One log query for each controller, then a single registration for both.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command, (unsigned)KV_GET_EVENT_LOG_INFO);
    EXPECT_EQ(log[0].ctrl_id, KV_MAKE_CTRL_ID(1, 0));
    EXPECT_EQ(log[0].data_size, 20u);
    EXPECT_EQ(log[1].command, (unsigned)KV_GET_EVENT_LOG_INFO);
    EXPECT_EQ(log[1].ctrl_id, KV_MAKE_CTRL_ID(2, 5));
    EXPECT_EQ(log[2].command, (unsigned)KV_REGISTER_AEN);
    // The registration goes to the second library with controller id 0, although its record also
    // names a controller of the first library.
    EXPECT_EQ(log[2].lib, 2);
    EXPECT_EQ(log[2].ctrl_id, 0u);
    EXPECT_EQ(log[2].data_size, 72u);

    KV_REG_AEN_INPUT_T in = registrationInput(2);
    ASSERT_EQ(in.count, 2u);
    EXPECT_EQ(in.regAenInfo[0].ctrlId, KV_MAKE_CTRL_ID(1, 0));
    // The newest sequence number plus one: 41 gives 42, and 7 gives 8 for the second controller.
    EXPECT_EQ(in.regAenInfo[0].evtSeqNum, 42u);
    // The top byte carries the event class, here -1 as 0xFF, and the low 16 bits are all set.
    EXPECT_EQ(in.regAenInfo[0].eventMask.w, 0xFF00FFFFu);
    EXPECT_EQ(in.regAenInfo[1].ctrlId, KV_MAKE_CTRL_ID(2, 5));
    EXPECT_EQ(in.regAenInfo[1].evtSeqNum, 8u);
    EXPECT_EQ(in.regAenInfo[1].eventMask.w, 0xFF00FFFFu);
    // Unused entries must be zero; combining the three fields with OR checks them in one
    // comparison.
    for (int i = 2; i < KV_MAX_REG_AEN_CTRL; i++)
        EXPECT_EQ(in.regAenInfo[i].ctrlId | in.regAenInfo[i].eventMask.w | in.regAenInfo[i].evtSeqNum, 0u);
    pCallBackFunc fn = in.pFunc;  // a packed member: compare a copy
    EXPECT_EQ(fn, &AENCallBack);

    EXPECT_EQ(g_pFn, &firstCallback);
    // Entry 0 belongs to class -1, the class that startEventProcessing() registers.
    EXPECT_EQ(g_evt_ID[0].mClass, VX_EVT_CLASS_PROGRESS);
    EXPECT_NE(g_evt_ID[0].m_nUniqueID, 0);
    EXPECT_EQ(gEventRegInfo[0].valid, 1u);
    EXPECT_EQ(gEventRegInfo[0].regAenOutput.regCtrlCount, 2u);
    EXPECT_EQ(gEventRegInfo[0].regAenOutput.uniqueId, (U32)g_evt_ID[0].m_nUniqueID);
    EXPECT_EQ(gEventRegInfo[1].valid, 0u);
    EXPECT_TRUE(g_ThreadRunning);
}

TEST_F(EventRegistration, EmptyControllerListRegistersNothing)
{
    start(R"({"libraries": {"libkovanaqz": {"controllers": []}}})");
    EXPECT_EQ(startEventProcessing(firstCallback, 0), (unsigned long)QZ_ERR_NO_CONTROLLERS);
    EXPECT_EQ(g_pFn, nullptr);
    // The empty list is noticed before any command is sent.
    EXPECT_EQ(kvsim_log_count(), 0);
    EXPECT_FALSE(g_ThreadRunning);
}

TEST_F(EventRegistration, RefusedEventLogInformationStopsBeforeRegistering)
{
    start(kTwoControllers);
    // The first controller still answers; one refusal is enough to give up the registration for
    // both, and its status is returned.
    kvsim_fail(KV_GET_EVENT_LOG_INFO, KV_MAKE_CTRL_ID(2, 5), KVSIM_ANY_REF, 0, 0x33, 0);
    EXPECT_EQ(startEventProcessing(firstCallback, 0), 0x33u);
    // The callback is not stored at this point, unlike in the next test, where the registration
    // command itself is refused.
    EXPECT_EQ(g_pFn, nullptr);
    EXPECT_TRUE(positionsOf(KV_REGISTER_AEN).empty());
    EXPECT_FALSE(g_ThreadRunning);
}

TEST_F(EventRegistration, RefusedRegistrationKeepsTheCallbackAndStartsNoThread)
{
    start(kTwoControllers);
    // The rule covers one command, so the second attempt further down gets through.
    kvsim_fail(KV_REGISTER_AEN, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 1, 0x44, 0);
    EXPECT_EQ(startEventProcessing(firstCallback, 0), 0x44u);
    // The callback is stored before the registration is sent and is not taken back when that
    // fails.
    EXPECT_EQ(g_pFn, &firstCallback);
    EXPECT_FALSE(g_ThreadRunning);
    EXPECT_EQ(gEventRegInfo[0].valid, 0u);

    // A later registration succeeds and keeps the first callback.
    EXPECT_EQ(registerNotification(secondCallback, -1), 0u);
    EXPECT_EQ(g_pFn, &firstCallback);
    EXPECT_TRUE(g_ThreadRunning);
}

TEST_F(EventRegistration, SecondRegistrationKeepsTheFirstCallback)
{
    start(kTwoControllers);
    ASSERT_EQ(registerNotification(firstCallback, -1), 0u);
    ASSERT_EQ(registerNotification(secondCallback, -1), 0u);
    EXPECT_EQ(g_pFn, &firstCallback);
    // The second call does send its own registration and takes the next entry; it just does not
    // replace the callback.
    EXPECT_EQ(positionsOf(KV_REGISTER_AEN).size(), 2u);
    EXPECT_EQ(gEventRegInfo[1].valid, 1u);
    // One refresh thread: shutdown (TearDown) returns.
}

TEST_F(EventRegistration, UnregisterCancelsTheRegistrationById)
{
    start(kTwoControllers);
    // With nothing registered, cancelling succeeds without sending a command.
    EXPECT_EQ(UnregisterForAEN(), 0);
    EXPECT_EQ(kvsim_log_count(), 0);

    ASSERT_EQ(startEventProcessing(firstCallback, 0), 0u);
    ASSERT_EQ(kvsim_registration_count(), 1);
    kvsim_log_clear();
    EXPECT_EQ(UnregisterForAEN(), 0);
    std::vector<kvsim_log_entry> log = qztest::commandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].command, (unsigned)KV_UNREGISTER_AEN);
    EXPECT_EQ(log[0].lib, 2);
    EXPECT_EQ(log[0].ctrl_id, 0u);
    // The registration is named by the unique id saved when it was made, compared as unsigned on
    // both sides.
    EXPECT_EQ((U32)log[0].param, (U32)g_evt_ID[0].m_nUniqueID);
    EXPECT_EQ(kvsim_registration_count(), 0);
    EXPECT_EQ(g_pFn, &firstCallback);

    // The library's status comes back: the id is no longer known.
    EXPECT_EQ(UnregisterForAEN(), (int)KVSIM_ST_INVALID_PARAM);
}

TEST_F(EventRegistration, ControllersBeyondSixteenGoIntoASecondRegistration)
{
    std::string first, second;
    // Fifteen controllers here and five in the second library make 20, so the limit of 16 falls
    // inside the second library.
    for (int i = 0; i < 15; i++)
        first += std::string(i ? "," : "") + "{\"number\": " + std::to_string(i) + "}";
    for (int i = 0; i < 5; i++)
        second += std::string(i ? "," : "") + "{\"number\": " + std::to_string(i) +
                  ", \"event_log\": {\"newestSeqNum\": " + std::to_string(100 + i) + "}}";
    start(("{\"libraries\": {\"libkovanaqz\": {\"controllers\": [" + first +
           "]}, \"libkovanaqz-2\": {\"controllers\": [" + second + "]}}}")
              .c_str());
    ASSERT_EQ(gCtrlList.count, 20);
    ASSERT_EQ(startEventProcessing(firstCallback, 0), 0u);

    std::vector<int> regs = positionsOf(KV_REGISTER_AEN);
    ASSERT_EQ(regs.size(), 2u);
    KV_REG_AEN_INPUT_T a = registrationInput(regs[0]), b = registrationInput(regs[1]);
    EXPECT_EQ(a.count, 16u);
    // Entry 15 is the first controller of the second library, with 100 + 1 as its next number. The
    // second record continues with controller 1 and ends with controller 4, at 104 + 1.
    EXPECT_EQ(a.regAenInfo[15].ctrlId, KV_MAKE_CTRL_ID(2, 0));
    EXPECT_EQ(a.regAenInfo[15].evtSeqNum, 101u);
    EXPECT_EQ(b.count, 4u);
    EXPECT_EQ(b.regAenInfo[0].ctrlId, KV_MAKE_CTRL_ID(2, 1));
    EXPECT_EQ(b.regAenInfo[3].ctrlId, KV_MAKE_CTRL_ID(2, 4));
    EXPECT_EQ(b.regAenInfo[3].evtSeqNum, 105u);
    EXPECT_EQ(b.regAenInfo[4].ctrlId, 0u);
    EXPECT_EQ(kvsim_registration_count(), 2);
    // The flags are 0 or 1, so the sum shows that both registrations have their own entry.
    EXPECT_EQ(gEventRegInfo[0].valid + gEventRegInfo[1].valid, 2u);

    // Cancelling ends both.
    EXPECT_EQ(UnregisterForAEN(), 0);
    EXPECT_EQ(positionsOf(KV_UNREGISTER_AEN).size(), 2u);
    EXPECT_EQ(kvsim_registration_count(), 0);
}

TEST_F(EventRegistration, OnlyClassesMinusOneAndZeroHaveAnIdEntry)
{
    start(kTwoControllers);
    ASSERT_EQ(registerNotification(firstCallback, 0), 0u);
    // Class 0 has its id in entry 1, so entry 0, which belongs to class -1, stays unused.
    EXPECT_EQ(g_evt_ID[0].m_nUniqueID, 0);
    EXPECT_EQ(g_evt_ID[1].mClass, VX_EVT_CLASS_INFO);
    // Kept to show that the class 3 registration below does not overwrite it.
    int id = g_evt_ID[1].m_nUniqueID;
    EXPECT_NE(id, 0);

    // Class 3 registers (its class byte says so) but writes no entry.
    ASSERT_EQ(registerNotification(firstCallback, 3), 0u);
    std::vector<int> regs = positionsOf(KV_REGISTER_AEN);
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(registrationInput(regs[1]).regAenInfo[0].eventMask.w, 0x0300FFFFu);
    EXPECT_EQ(g_evt_ID[0].m_nUniqueID, 0);
    EXPECT_EQ(g_evt_ID[1].m_nUniqueID, id);
    // The registration itself is recorded although it has no id entry.
    EXPECT_EQ(gEventRegInfo[1].valid, 1u);
}

TEST_F(EventRegistration, StartBeforeStartUpIsRefused)
{
    // start() is left out here, so the library has not been initialized. The refusal also leaves
    // gDLLIndex at 0 instead of storing the 3.
    EXPECT_EQ(startEventProcessing(firstCallback, 3), (unsigned long)QZ_ERR_NOT_STARTED);
    EXPECT_EQ(gDLLIndex, 0);
    // TearDown() calls readyForUnload() in any case, so start-up is done now to give it something
    // to shut down.
    InitializeDll("1.0", "1.0");
}

TEST_F(EventRegistration, HostileAnswersAreTakenAsTheyCome)
{
    start(kTwoControllers);
    // The newest sequence number at its top: the next one wraps to 0.
    VX_EVT_LOG_INFO top = {0xFFFFFFFFu, 0, 0, 0, 0};
    kvsim_override(KV_GET_EVENT_LOG_INFO, KV_MAKE_CTRL_ID(1, 0), KVSIM_ANY_REF, 0, &top, sizeof top, 0);
    ASSERT_EQ(startEventProcessing(firstCallback, 0), 0u);
    std::vector<int> regs = positionsOf(KV_REGISTER_AEN);
    ASSERT_EQ(regs.size(), 1u);
    // Adding one to 0xFFFFFFFF in 32 unsigned bits gives 0, which is sent as it is.
    EXPECT_EQ(registrationInput(regs[0]).regAenInfo[0].evtSeqNum, 0u);

    // A registration answer that claims more controllers than it has room for.
    KV_REG_AEN_OUTPUT_T out;
    // The fill turns the controller count into 0xEEEEEEEE; the id is set afterwards so that it can
    // be recognized.
    memset(&out, 0xEE, sizeof out);
    out.uniqueId = 77;
    kvsim_override(KV_REGISTER_AEN, KVSIM_ANY_CTRL, KVSIM_ANY_REF, 0, &out, sizeof out, 0);
    ASSERT_EQ(registerNotification(secondCallback, -1), 0u);
    // The new registration is again for class -1, so its id replaces the earlier one in entry 0.
    EXPECT_EQ(g_evt_ID[0].m_nUniqueID, 77);
    // The claimed count is stored unchanged, and the check below shows that the next entry was not
    // marked as used.
    EXPECT_EQ(gEventRegInfo[1].regAenOutput.regCtrlCount, 0xEEEEEEEEu);
    EXPECT_EQ(gEventRegInfo[2].valid, 0u);
}
