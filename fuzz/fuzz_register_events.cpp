// Registration for events, end to end through the simulator's raw answers:
// the controller lists (how many controllers, so one registration or two),
// each controller's event log information, and the registration's answer;
// then the cancelling. Checks what the registration sends and keeps.
#include "CDataCollector.h"
#include "qzfuzz.h"

namespace {

const qzfuzz::Answer kAnswers[] = {
    {KV_GET_CTRL_LIST, 0},
    {KV_GET_EVENT_LOG_INFO, 0},
    {KV_REGISTER_AEN, 0},
};

int noCallback(CEventInfo*) { return 0; }

// The registration inputs sent, as the simulator's log kept them.
std::vector<KV_REG_AEN_INPUT_T> inputsSent(int& logInfos)
{
    std::vector<KV_REG_AEN_INPUT_T> inputs;
    logInfos = 0;
    int n = kvsim_log_count();
    for (int i = 0; i < n; i++) {
        kvsim_log_entry e;
        kvsim_log_get(i, &e);
        if (e.command == KV_GET_EVENT_LOG_INFO)
            logInfos++;
        if (e.command != KV_REGISTER_AEN)
            continue;
        KV_REG_AEN_INPUT_T in;
        memset(&in, 0, sizeof in);
        if (kvsim_log_extra(i, &in, sizeof in) != (int)sizeof in)
            qzfuzz::fail("registration sent without its input", "KV_REGISTER_AEN");
        if (e.ctrl_id != 0 || e.data_size != sizeof(KV_REG_AEN_OUTPUT_T))
            qzfuzz::fail("registration command", "KV_REGISTER_AEN");
        inputs.push_back(in);
    }
    return inputs;
}

void check(unsigned long result)
{
    int logInfos = 0;
    std::vector<KV_REG_AEN_INPUT_T> inputs = inputsSent(logInfos);
    if (gCtrlList.count == 0) {
        if (result != QZ_ERR_NO_CONTROLLERS || !inputs.empty() || logInfos)
            qzfuzz::fail("no controllers", "registerNotification", (int)result);
        return;
    }
    if (inputs.size() > QZ_MAX_AEN_BATCHES)
        qzfuzz::fail("too many registrations", "KV_REGISTER_AEN", (int)inputs.size());
    // Every controller of the list is in the registrations, in list order,
    // for all locales and the class asked for, each read once.
    U32 position = 0;
    for (const KV_REG_AEN_INPUT_T& in : inputs) {
        if (in.count == 0 || in.count > KV_MAX_REG_AEN_CTRL || !in.pFunc)
            qzfuzz::fail("registration input", "count", (int)in.count);
        for (U32 k = 0; k < KV_MAX_REG_AEN_CTRL; k++) {
            const KV_REG_AEN_INFO_T& e = in.regAenInfo[k];
            if (k >= in.count) {
                if (e.ctrlId || e.eventMask.w || e.evtSeqNum)
                    qzfuzz::fail("entry beyond the count", "regAenInfo", (int)k);
                continue;
            }
            if (position >= gCtrlList.count || e.ctrlId != gCtrlList.ctrlId[position])
                qzfuzz::fail("controller out of order", "regAenInfo", (int)k);
            if (e.eventMask.locale != VX_EVT_LOCALE_ALL || e.eventMask.evtClass != -1)
                qzfuzz::fail("event mask", "regAenInfo", (int)k);
            position++;
        }
    }
    if (result == 0) {
        if (inputs.empty() || position != (U32)logInfos || position != gCtrlList.count)
            qzfuzz::fail("registered controllers", "registerNotification", (int)position);
        // The first registration is kept, with its id for the cancelling.
        if (!gEventRegInfo[0].valid || (int)gEventRegInfo[0].regAenOutput.uniqueId != g_evt_ID[0].m_nUniqueID)
            qzfuzz::fail("registration not kept", "gEventRegInfo");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qzfuzz::startHost();
    // The checks read the registration inputs from the command log.
    kvsim_set_logging(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input starts with no registration kept.
    memset(gEventRegInfo, 0, sizeof gEventRegInfo);
    g_evt_ID[0] = evt_ID();
    kvsim_log_clear();
    qzfuzz::applyAnswers(data, size, kAnswers, sizeof kAnswers / sizeof kAnswers[0]);
    InitializeLibrary();
    check(registerNotification(noCallback, -1));
    UnregisterForAEN();
    // Drops what the simulator registered, whatever ids the answers gave.
    kvsim_events_detach();
    kvsim_log_clear();
    qzfuzz::settle();
    return 0;
}
