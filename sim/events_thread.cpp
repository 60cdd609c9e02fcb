// The simulator's event thread: delivers timeline and injected events to the
// registered callbacks, outside every simulator lock, and applies the model
// change each event reports.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "core.h"

namespace kvsim {

namespace {

// Delivers queued events to registered callbacks on one background thread and keeps the host model
// in step with them. Events enter the queue from the timeline, started by the first registration,
// or from the inject functions, and the thread takes each out when it is due, applies its model
// change, numbers it and calls the matching callbacks. The queue, the registrations and the host
// share hostLock(), which is released around the callbacks. Functions that end registrations
// therefore also wait until no delivery is under way. The keys below identify list elements when a
// change is merged, the earliest one present deciding.
const char* const kElementKeys[] = {"deviceId", "targetId", "arrayRef", "number"};

void mergeInto(json& base, const json& change);

// Elements without an identifying key pair up by position. With two elements in base and three
// such in change, the first two merge and the third is appended.
void mergeList(json& base, const json& change)
{
    // All elements are checked before any merging, so a mixed list replaces base as a whole
    // instead of leaving it half merged.
    for (size_t i = 0; i < change.size(); i++) {
        const json& el = change[i];
        if (!el.is_object()) {
            base = change;  // a list of plain values replaces
            return;
        }
    }
    for (size_t i = 0; i < change.size(); i++) {
        const json& el = change[i];
        json* target = nullptr;
        const char* key = nullptr;
        for (const char* k : kElementKeys)
            if (el.contains(k)) {
                key = k;
                break;
            }
        if (key) {
            // The loop runs on after a hit, so among base elements with equal keys the last one
            // receives the change.
            for (json& b : base)
                if (b.is_object() && b.contains(key) && b[key] == el[key])
                    target = &b;
        } else if (i < base.size())
            target = &base[i];
        if (target)
            mergeInto(*target, el);
        else
            base.push_back(el);
    }
}

void mergeInto(json& base, const json& change)
{
    if (!change.is_object() || !base.is_object()) {
        base = change;
        return;
    }
    for (auto it = change.begin(); it != change.end(); ++it) {
        const json& v = it.value();
        // Erasing a key that base lacks does nothing, so removing an absent setting is not an
        // error.
        if (v.is_null())
            base.erase(it.key());
        else if (base.contains(it.key()) && v.is_object() && base[it.key()].is_object())
            mergeInto(base[it.key()], v);
        else if (base.contains(it.key()) && v.is_array() && base[it.key()].is_array())
            mergeList(base[it.key()], v);
        else
            base[it.key()] = v;
    }
}

// The steady clock keeps due times unaffected by changes to the system time.
U64 nowMs()
{
    using namespace std::chrono;
    return (U64)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// due is in nowMs() milliseconds; order rises with each add, so events due in the same millisecond
// leave in the order they were queued.
struct Pending {
    U64 due;
    U64 order;
    TimelineEvent ev;
};

// Library 1 is searched first, so an id present in both libraries resolves to library 1. lib is
// left as it was when nothing is found.
Controller* findController(Host& h, U32 ctrlId, int& lib)
{
    for (int n = 1; n <= 2; n++)
        if (Controller* c = h.lib(n).find(ctrlId)) {
            lib = n;
            return c;
        }
    return nullptr;
}

// Decides whether one registration entry wants an event: sequence number and class are lower
// bounds, and the locales need one bit in common. For example, a mask of 0x06 takes locale 0x02
// but not 0x01.
bool takes(const KV_REG_AEN_INFO_T& e, const KV_EVENT_DETAIL_T& r)
{
    if (e.ctrlId != r.ctrlId)
        return false;
    if (r.status != 0)
        return true;  // error reports reach every registration of the controller
    const VX_EVT_DETAIL& d = r.evtDetail;
    if (d.seqNum < e.evtSeqNum)
        return false;
    if (d.cl.evtClass < e.eventMask.evtClass)
        return false;
    return e.eventMask.locale == VX_EVT_LOCALE_ALL || (e.eventMask.locale & d.cl.locale) != 0;
}

// These flags can be read without calling engine(), which would create the engine if there is none
// and must not be used once it is destroyed.
std::atomic<bool> gEngineMade{false};
std::atomic<bool> gEngineGone{false};

// Everything here is guarded by hostLock().
struct Engine {
    std::condition_variable_any cv;
    std::vector<Pending> pending;
    U64 order = 0;
    bool stop = false;
    // Set from the moment the lock is released for callbacks until it is held again; waiters rely
    // on it because the lock alone does not show a running callback.
    bool inFlight = false;
    unsigned delivered = 0;
    std::thread thread;
    std::thread::id threadId;

    Engine()
    {
        (void)hostLock();  // the host outlives the engine
        gEngineMade = true;
    }

    ~Engine()
    {
        gEngineGone = true;
        {
            std::lock_guard<std::mutex> g(hostLock());
            stop = true;
            cv.notify_all();
        }
        // The join happens after the lock is released, since run() needs it to see stop and leave.
        // If the process exits from within a callback, this is the engine thread itself, which
        // cannot join itself.
        if (thread.joinable()) {
            if (std::this_thread::get_id() == threadId)
                thread.detach();
            else
                thread.join();
        }
    }

    // Called with hostLock() held. run() begins by taking that lock, so the new thread serves
    // nothing before threadId is set.
    void ensureThread()
    {
        if (thread.joinable())
            return;
        stop = false;
        thread = std::thread([this] { run(); });
        threadId = thread.get_id();
    }

    // With base 1000 and atMs 250 the event falls due at 1250. The notify makes the thread choose
    // again, as this event may be earlier than the one it is waiting for.
    void add(const TimelineEvent& ev, U64 base)
    {
        pending.push_back(Pending{base + ev.atMs, order++, ev});
        ensureThread();
        cv.notify_all();
    }

    bool onThread() const { return std::this_thread::get_id() == threadId; }

    void waitNoDelivery()
    {
        // A callback that ends a registration runs on this thread; waiting here would block the
        // very delivery it waits for.
        if (onThread())
            return;
        // The wait releases the mutex the caller holds and takes it again, so the host may have
        // changed by the time this returns.
        while (inFlight)
            cv.wait(hostLock());
    }

    bool idle(Host& h) const
    {
        // A timeline that has not started counts as outstanding work, so without a registration a
        // host with a timeline does not become idle.
        bool timelineWaits = !h.events.timelineStarted && !h.events.timeline.empty();
        return pending.empty() && !inFlight && !timelineWaits;
    }

    void run()
    {
        std::unique_lock<std::mutex> l(hostLock());
        while (!stop) {
            if (pending.empty()) {
                cv.wait(l);
                continue;
            }
            auto next = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            U64 now = nowMs();
            if (next->due > now) {
                // After waking, the loop picks the earliest event afresh, because the queue may
                // have been extended or cleared meanwhile.
                cv.wait_for(l, std::chrono::milliseconds(next->due - now));
                continue;
            }
            // The event leaves the queue before delivery, since deliver() releases the lock and
            // others may then change pending.
            Pending p = std::move(*next);
            pending.erase(next);
            deliver(p.ev, l);
            cv.notify_all();
        }
    }

    void deliver(TimelineEvent& ev, std::unique_lock<std::mutex>& l)
    {
        Host& h = hostLocked();
        KV_EVENT_DETAIL_T& r = ev.rec;
        int lib = 0;
        Controller* c = findController(h, r.ctrlId, lib);
        // The change comes before the callbacks, so a callback that queries the controller sees
        // the new state. If it fails, the error text is kept and the event is still delivered.
        if (c && ev.hasChange) {
            try {
                applyChange(*c, lib, ev.change);
            } catch (const std::exception& e) {
                lastErrorLocked() = e.what();
            }
        }
        // With newestSeqNum at 41, an event numbered 0 becomes 42, and one numbered 50 moves the
        // newest to 50; a lower number leaves it alone.
        if (c && r.status == 0) {
            VX_EVT_LOG_INFO& log = c->events.info;
            if (r.evtDetail.seqNum == 0)
                r.evtDetail.seqNum = ++log.newestSeqNum;
            else if (r.evtDetail.seqNum > log.newestSeqNum)
                log.newestSeqNum = r.evtDetail.seqNum;
        }
        // Callbacks are copied out under the lock because registrations may change once it is
        // released. The break gives a registration one call even if several of its entries match.
        std::vector<std::pair<pCallBackFunc, U32>> targets;
        for (const Registration& reg : h.events.regs)
            for (const KV_REG_AEN_INFO_T& e : reg.entries)
                if (takes(e, r)) {
                    targets.emplace_back(reg.fn, reg.uniqueId);
                    break;
                }
        if (targets.empty())
            return;  // no one registered for it: dropped
        inFlight = true;
        l.unlock();
        for (auto& t : targets) {
            // Each callback gets its own copy, so what one writes into the record does not reach
            // the next.
            KV_EVENT_DETAIL_T copy = r;
            copy.registrationId = t.second;
            t.first(&copy);
        }
        l.lock();
        inFlight = false;
        delivered += (unsigned)targets.size();
    }
};

Engine& engine()
{
    static Engine e;
    return e;
}

}  // namespace

json mergedSource(const Controller& c, const json& change)
{
    json merged = c.source.is_null() ? json::object() : c.source;
    mergeInto(merged, change);
    return merged;
}

void applyChange(Controller& c, int lib, const json& change)
{
    // Parsing goes into a separate controller, so a change that is refused leaves c untouched. The
    // new source holds the merged object, and later changes build on it.
    Controller fresh;
    parseControllerJson(mergedSource(c, change), fresh, lib, "change");
    fresh.events = c.events;
    c = std::move(fresh);
}

void eventsRegistered(Host& h)
{
    Engine& e = engine();
    if (!h.events.timelineStarted) {
        h.events.timelineStarted = true;
        U64 base = nowMs();
        for (const TimelineEvent& t : h.events.timeline)
            e.add(t, base);
    }
    e.ensureThread();
    e.cv.notify_all();
    controlStart();
}

void eventsWaitNoDelivery()
{
    if (gEngineMade && !gEngineGone)
        engine().waitNoDelivery();
}

void eventsResetLocked()
{
    if (!gEngineMade || gEngineGone)
        return;
    Engine& e = engine();
    // Queue and registrations are emptied before the wait, which releases the lock; otherwise the
    // thread could begin another delivery from the old ones.
    e.pending.clear();
    hostLocked().events.regs.clear();
    e.waitNoDelivery();
    e.cv.notify_all();
}

}  // namespace kvsim

using namespace kvsim;

extern "C" {

int kvsim_inject_event(const void* record, unsigned len)
{
    if (!record || len == 0)
        return -1;
    TimelineEvent t;
    memcpy(&t.rec, record, len < sizeof t.rec ? len : sizeof t.rec);
    std::lock_guard<std::mutex> g(hostLock());
    hostLocked();
    engine().add(t, nowMs());
    return 0;
}

int kvsim_inject_event_json(const char* text)
{
    std::lock_guard<std::mutex> g(hostLock());
    try {
        json j = json::parse(text ? text : "");
        Obj o(j, "event");
        TimelineEvent t = parseTimelineEvent(o, hostLocked());
        // Unknown keys are refused before the event is queued, so a bad entry has no effect beyond
        // the error text.
        o.done();
        engine().add(t, nowMs());
        return 0;
    } catch (const json::parse_error& e) {
        lastErrorLocked() = std::string("not valid JSON: ") + e.what();
    } catch (const std::exception& e) {
        lastErrorLocked() = e.what();
    }
    return -1;
}

int kvsim_events_wait_idle(unsigned timeout_ms)
{
    std::unique_lock<std::mutex> l(hostLock());
    Engine& e = engine();
    // A fixed deadline keeps repeated wakeups from extending the timeout. Called from a callback
    // this ends in -1, since inFlight stays set until that callback returns.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!e.idle(hostLocked()))
        if (e.cv.wait_until(l, deadline) == std::cv_status::timeout && !e.idle(hostLocked()))
            return -1;
    return 0;
}

unsigned kvsim_events_delivered(void)
{
    std::lock_guard<std::mutex> g(hostLock());
    return gEngineMade ? engine().delivered : 0;
}

int kvsim_registration_count(void)
{
    std::lock_guard<std::mutex> g(hostLock());
    return (int)hostLocked().events.regs.size();
}

void kvsim_events_detach(void)
{
    std::lock_guard<std::mutex> g(hostLock());
    // Queued events stay in the queue; those that fall due with no registration are dropped.
    hostLocked().events.regs.clear();
    eventsWaitNoDelivery();
}

void kvsim_shim_unloaded(int lib)
{
    // At process exit the engine and the host may be gone already.
    if (!gEngineMade || gEngineGone)
        return;
    std::lock_guard<std::mutex> g(hostLock());
    std::vector<Registration>& regs = hostLocked().events.regs;
    regs.erase(std::remove_if(regs.begin(), regs.end(), [lib](const Registration& r) { return r.lib == lib; }),
               regs.end());
    // inFlight covers both libraries, so this also waits for a callback that belongs to the other
    // one.
    eventsWaitNoDelivery();
}

}  // extern "C"
