// Simulator model of events: a controller's event log, and at host level the
// registrations and the timeline.
#ifndef KVSIM_MODEL_EVENTS_H
#define KVSIM_MODEL_EVENTS_H

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovanaqz/kovana.h"
#include "kovanaqz/types.h"

namespace kvsim {

struct EventLogModel {
    VX_EVT_LOG_INFO info{};  // newestSeqNum grows as events are delivered
};

// One KV_REGISTER_AEN in force.
struct Registration {
    U32 uniqueId = 0;
    int lib = 0;  // the library it was made through
    pCallBackFunc fn = nullptr;
    std::vector<KV_REG_AEN_INFO_T> entries;
};

// One event of the fixture's timeline, or one injected event.
struct TimelineEvent {
    unsigned atMs = 0;  // after the first registration (timeline) or now (injected)
    KV_EVENT_DETAIL_T rec{};  // seqNum 0: the controller's next sequence number
    bool hasChange = false;
    nlohmann::json change;  // merged into the controller's fixture object
};

struct Host;

struct HostEventModel {
    std::vector<TimelineEvent> timeline;
    bool timelineStarted = false;
    std::vector<Registration> regs;
    U32 nextUniqueId = 1;
};

// The event thread (events_thread.cpp). Called with hostLock() held.
void eventsRegistered(Host& h);  // starts the timeline on first registration
// Starts the control thread when KVSIM_CONTROL_DIR asks for it (control.cpp).
void controlStart();
void eventsWaitNoDelivery();     // until no callback runs (not on the event thread)
void eventsResetLocked();        // drops pending events and waits as above

}  // namespace kvsim

#endif
