// The commands that start-up, the event registration and one full refresh
// send on the default host, compared with a recorded copy: library,
// command, controller, reference, parameter, sizes, status and every byte
// of the data sent. Pointers in the records vary from run to run and are
// masked. QZ_WRITE_GOLDEN=1 rewrites the recorded copy instead.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "CEventInfo.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

const std::string kGolden = std::string(QZ_FIXTURE_DIR "/../../tests/golden/command_log_") +
                            (sizeof(void*) == 4 ? "ilp32" : "lp64") + ".txt";

// Hex bytes; a run of 8 or more equal bytes is written [XXxN].
std::string hex(const std::vector<unsigned char>& b)
{
    std::string s;
    char tmp[32];
    for (size_t i = 0; i < b.size();) {
        size_t j = i;
        while (j < b.size() && b[j] == b[i])
            j++;
        if (j - i >= 8) {
            snprintf(tmp, sizeof tmp, "[%02Xx%zu]", b[i], j - i);
            s += tmp;
            i = j;
        } else {
            snprintf(tmp, sizeof tmp, "%02X", b[i]);
            s += tmp;
            i++;
        }
    }
    return s;
}

// Overwrites a pointer field at `offset`, when the buffer holds it.
void maskPointer(std::vector<unsigned char>& b, size_t offset)
{
    for (size_t i = offset; i < offset + sizeof(void*) && i < b.size(); i++)
        b[i] = 0xEE;
}

std::string section(const char* title)
{
    std::ostringstream out;
    out << "== " << title << "\n";
    for (int i = 0; i < kvsim_log_count(); i++) {
        kvsim_log_entry e;
        kvsim_log_get(i, &e);
        std::vector<unsigned char> data = qztest::loggedData(i);
        std::vector<unsigned char> extra(1 << 16);
        int n = kvsim_log_extra(i, extra.data(), (unsigned)extra.size());
        extra.resize(n > 0 ? (size_t)n : 0);
        unsigned long long param = e.param;
        if (e.command == (unsigned)KV_DCMD_PASSTHRU) {
            // The input record, in the data buffer and again ahead of its data.
            maskPointer(data, offsetof(KV_DCMD_INPUT_T, pData));
            maskPointer(extra, offsetof(KV_DCMD_INPUT_T, pData));
        }
        if (e.command == (unsigned)KV_REGISTER_AEN) {
            param = 0xEE;  // the address of the input record
            maskPointer(extra, offsetof(KV_REG_AEN_INPUT_T, pFunc));
        }
        char head[256];
        snprintf(head, sizeof head, "lib=%d cmd=0x%04X ctrl=0x%08X ref=0x%016llX param=0x%016llX size=%u status=0x%X",
                 e.lib, e.command, e.ctrl_id, e.ref, param, e.data_size, e.status);
        out << head << " data=" << hex(data) << " extra=" << hex(extra) << "\n";
    }
    kvsim_log_clear();
    return out.str();
}

int noTrap(CEventInfo*) { return 0; }

}  // namespace

TEST(CommandLog, StartupRegistrationAndOneRefreshSendTheRecordedCommands)
{
    // The default host without its timeline: only the event below happens.
    nlohmann::json host = nlohmann::json::parse(kvsim_default_fixture());
    host.erase("timeline");
    qztest::preloadStorage();
    qztest::loadFixture(host.dump());
    kvsim_log_clear();

    std::string log;
    InitializeDll("1.0", "1.0");
    log += section("start-up");

    ASSERT_EQ(startEventProcessing(noTrap, 0), 0u);
    log += section("registration");

    // An event naming no kind of object: the refresh runs every collector.
    KV_EVENT_DETAIL_T ev;
    memset(&ev, 0, sizeof ev);
    ev.ctrlId = KV_MAKE_CTRL_ID(1, 0);
    ev.evtDetail.code = 5;
    ASSERT_EQ(kvsim_inject_event(&ev, sizeof ev), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kvsim_log_count() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(kvsim_log_count(), 0) << "no refresh";
    kvsim_events_detach();
    readyForUnload();  // returns once the refresh under way has finished
    log += section("refresh");

    if (getenv("QZ_WRITE_GOLDEN")) {
        std::ofstream(kGolden) << log;
        GTEST_SKIP() << "wrote " << kGolden;
    }
    std::ifstream in(kGolden);
    ASSERT_TRUE(in.good()) << kGolden;
    std::stringstream want;
    want << in.rdbuf();
    // Line by line, so that a difference names the command.
    std::istringstream a(log), b(want.str());
    std::string la, lb;
    int line = 0;
    while (true) {
        bool ga = (bool)std::getline(a, la), gb = (bool)std::getline(b, lb);
        line++;
        if (!ga && !gb)
            break;
        ASSERT_EQ(la, lb) << "line " << line;
    }
}
