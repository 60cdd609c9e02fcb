// Writes the seed corpora of the fuzz targets from the compact host: the
// simulator's own answers for each command, as the inputs of the targets
// lay them out (see qzfuzz.h), and a few event records.
//   qzfuzz_seeds DIR     writes DIR/<target>/<seed>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "kovanaqz/kovana.h"
#include "kovanaqz/vx.h"
#include "kovanaqz/vx_drv.h"
#include "kvsim.h"

namespace {

using Bytes = std::vector<U8>;

// Set once by main before the first seed is written; put builds each path from it.
std::string gDir;

void put(const std::string& target, const std::string& name, const Bytes& b)
{
    // Both directories are asked for on each call and the result of mkdir is ignored, so one that
    // exists already is no obstacle. Only DIR itself and the target's level are made: the parent
    // of DIR must exist. A seed of the same name is replaced.
    std::string dir = gDir + "/" + target;
    mkdir(gDir.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/" + name, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
}

// The simulator's answer to one command, its trailing zeros left out.
Bytes answer(U32 ctrlId, KV_COMMAND command, U32 size, U64 ref = 0, U32 opCode = 0)
{
    // Starts as zeros, so whatever the simulator leaves unwritten is trimmed below with the rest
    // of the tail.
    Bytes data(size);
    KV_LIB_CMD_PARAM_T rec;
    memset(&rec, 0, sizeof rec);
    rec.cmdType = KV_CMD_TYPE_OF(command);
    rec.cmd = KV_CMD_OF(command);
    rec.ctrlId = ctrlId;
    rec.genRef.ref_8b = ref;
    rec.dataSize = size;
    rec.pData = data.data();
    // A direct firmware command answers into these 32 bytes instead of data, which is why its
    // callers pass size 0. Both fw and in are declared outside the branch because rec points to
    // them until kvsim_process has run.
    Bytes fw(32);
    KV_DCMD_INPUT_T in;
    if (opCode) {
        memset(&in, 0, sizeof in);
        in.dataTransferLength = 32;
        in.opCode = opCode;
        in.flags = 2;
        in.pData = fw.data();
        rec.pData = &in;
        rec.dataSize = sizeof in;
    }
    // Callers asking for a controller list put the library number in the top byte of ctrlId: 2 <<
    // 24 gives library 2. For other commands it comes from the controller's own id. The list
    // request then goes out with controller id 0, since the number has done its work.
    int lib = command == KV_GET_CTRL_LIST ? (int)(ctrlId >> 24) : KV_CTRL_LIBTYPE(ctrlId) == 1 ? 1 : 2;
    if (command == KV_GET_CTRL_LIST)
        rec.ctrlId = 0;
    // A refused command gives an empty answer, which callers can't tell from one that was all
    // zeros.
    if (kvsim_process(lib, &rec) != 0)
        return {};
    Bytes out = opCode ? fw : data;
    // Only the tail is cut, so the offsets of the remaining bytes still hold, but an answer may
    // end before a field that was zero. Readers must check the length first, as le16 does.
    while (!out.empty() && out.back() == 0)
        out.pop_back();
    return out;
}

// One answer of a target's input.
void chunk(Bytes& in, int slot, int nth, int status, const Bytes& b)
{
    // Must match the five-byte head that applyAnswers reads. The length goes low byte first, so
    // 300 bytes are written as 2C 01; it has 16 bits, so b must stay below 65536 bytes.
    in.push_back((U8)slot);
    in.push_back((U8)nth);
    in.push_back((U8)status);
    in.push_back((U8)(b.size() & 0xFF));
    in.push_back((U8)(b.size() >> 8));
    in.insert(in.end(), b.begin(), b.end());
}

// Gives 0 unless both bytes are present, so a trimmed or empty answer can be read at a fixed
// offset.
U16 le16(const Bytes& b, size_t at) { return at + 1 < b.size() ? (U16)(b[at] | b[at + 1] << 8) : 0; }

// One controller of each library; the index here is the digit at the end of the seed names.
const U32 kCtrl[2] = {KV_MAKE_CTRL_ID(1, 0), KV_MAKE_CTRL_ID(2, 0)};

// For each controller, every answer of the target from that controller
// (for every call), then each command failing alone.
template <class F>
void collectorSeeds(const std::string& target, int slots, F answersOf)
{
    // An empty input holds no answers, so every command is served from the host.
    put(target, "host", {});
    for (int c = 0; c < 2; c++) {
        Bytes in;
        // The slot number is the index into the target's own list of commands, so the cases of
        // answersOf must keep that list's order. Call number 0 makes the answer hold for every
        // call.
        for (int s = 0; s < slots; s++) {
            Bytes a = answersOf(kCtrl[c], s);
            chunk(in, s, 0, 0, a);
        }
        put(target, "controller" + std::to_string(c), in);
    }
    for (int s = 0; s < slots; s++) {
        Bytes in;
        // Status 1 without bytes; the commands of the other slots are still served from the host.
        chunk(in, s, 0, 1, {});
        put(target, "fails" + std::to_string(s), in);
    }
}

KV_EVENT_DETAIL_T event(U32 code, U16 locale, S8 cls)
{
    KV_EVENT_DETAIL_T e;
    // Leaves the status and all arguments zero, so a caller sets only the fields its event needs.
    memset(&e, 0, sizeof e);
    e.ctrlId = KV_MAKE_CTRL_ID(2, 3);
    e.evtDetail.code = code;
    e.evtDetail.cl.locale = locale;
    e.evtDetail.cl.evtClass = cls;
    snprintf(e.evtDetail.description, sizeof e.evtDetail.description, "event %u", (unsigned)code);
    return e;
}

void putEvent(const std::string& name, const KV_EVENT_DETAIL_T& e)
{
    // The record is written as it lies in memory, zeros included, because the target copies the
    // bytes straight back into the same structure.
    const U8* p = (const U8*)&e;
    put("fuzz_event_translation", name, Bytes(p, p + sizeof e));
}

}  // namespace

// Loads the fixture before anything else is asked, since the answers come from the simulator. The
// seeds then follow target by target: the collectors, the topology walk, the registration, the
// decoders and the events. Returns 2 for wrong arguments and 1 when the fixture can't be loaded.
int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qzfuzz_seeds DIR\n");
        return 2;
    }
    gDir = argv[1];
    if (kvsim_load_fixture_file(QZ_FUZZ_FIXTURE) != 0) {
        fprintf(stderr, "qzfuzz_seeds: %s\n", kvsim_last_error());
        return 1;
    }

    collectorSeeds("fuzz_collect_controllers", 4, [](U32 ctrl, int s) {
        switch (s) {
        case 0: return answer(KV_CTRL_LIBTYPE(ctrl) << 24, KV_GET_CTRL_LIST, sizeof(KV_CTRL_LIST_T));
        case 1: return answer(ctrl, KV_GET_CTRL_INFO, sizeof(VX_CTRL_INFO));
        case 2: return answer(ctrl, KV_GET_DRIVER_VERSION, sizeof(VX_DRV_DRIVER_VERSION));
        default: return answer(ctrl, KV_DCMD_PASSTHRU, 0, 0, VX_DCMD_MFC_MFG_READ);
        }
    });
    collectorSeeds("fuzz_collect_drives", 4, [](U32 ctrl, int s) {
        Bytes info = answer(ctrl, KV_GET_CTRL_INFO, sizeof(VX_CTRL_INFO));
        // The list is sized from the controller's own limit: 8 bytes and 24 for each possible
        // drive, so a limit of 240 asks for 5768 bytes. This is why the controller information is
        // fetched for every slot.
        U32 listSize = 8 + 24 * le16(info, offsetof(VX_CTRL_INFO, maxPds));
        Bytes list = answer(ctrl, KV_GET_PD_LIST, listSize);
        // The first drive's id follows the eight-byte head; it selects the drive for the last two
        // slots and is 0 if the list ends too early.
        U16 drive = le16(list, 8);
        switch (s) {
        case 0: return info;
        case 1: return list;
        case 2: return answer(ctrl, KV_GET_PD_INFO, sizeof(VX_PD_INFO), drive);
        default: return answer(ctrl, KV_GET_PD_ALLOWED_OPS, 4, drive);
        }
    });
    collectorSeeds("fuzz_collect_volumes", 3, [](U32 ctrl, int s) {
        Bytes list = answer(ctrl, KV_GET_LD_LIST, sizeof(VX_LD_LIST));
        // The byte after the head becomes bits 16 to 23 of the reference: 2 gives 0x20000. A list
        // of eight bytes or fewer falls back to 0.
        U64 target = list.size() > 8 ? (U64)list[8] << 16 : 0;
        switch (s) {
        case 0: return list;
        case 1: return answer(ctrl, KV_GET_LD_INFO, sizeof(VX_LD_INFO), target);
        default: return answer(ctrl, KV_GET_CONFIG, 1 << 16);
        }
    });
    collectorSeeds("fuzz_collect_enclosures", 2, [](U32 ctrl, int s) {
        // Needed for both slots, because the status request names the first enclosure of this
        // list.
        Bytes list = answer(ctrl, KV_GET_ENCL_LIST, sizeof(VX_ENCL_LIST));
        if (s == 0)
            return list;
        return answer(ctrl, KV_GET_ENCL_STATUS, KV_ENCL_STATUS_BUF_SIZE, le16(list, 8));
    });
    collectorSeeds("fuzz_collect_battery", 6, [](U32 ctrl, int s) {
        switch (s) {
        case 0: return answer(ctrl, KV_GET_BBU_STATUS, sizeof(VX_BBU_STATUS));
        case 1: return answer(ctrl, KV_GET_BBU_CAPACITY_INFO, sizeof(VX_BBU_CAPACITY_INFO));
        case 2: return answer(ctrl, KV_GET_BBU_DESIGN_INFO, sizeof(VX_BBU_DESIGN_INFO));
        case 3: return answer(ctrl, KV_GET_BBU_PROPERTIES, sizeof(VX_BBU_PROPERTIES));
        case 4: return answer(ctrl, KV_DCMD_PASSTHRU, 0, 0, VX_DCMD_MFC_MFG_2_READ);
        default: return answer(ctrl, KV_GET_CTRL_INFO, sizeof(VX_CTRL_INFO));
        }
    });
    collectorSeeds("fuzz_collect_topology", 1,
                   [](U32 ctrl, int) { return answer(ctrl, KV_GET_TOPOLOGY, KV_TOPOLOGY_BUF_SIZE); });
    // These seeds are the bare buffer, without the answer head of the collector seeds. The trimmed
    // tail does no harm, as the target fills the rest of its buffer with zeros.
    for (int c = 0; c < 2; c++)
        put("fuzz_topology_walk", "controller" + std::to_string(c),
            answer(kCtrl[c], KV_GET_TOPOLOGY, KV_TOPOLOGY_BUF_SIZE));

    // Registration for events: the host's own answers, each failing, and
    // thirty controllers (two registrations) whose newest event is the
    // last sequence number there is.
    collectorSeeds("fuzz_register_events", 3, [](U32 ctrl, int s) {
        switch (s) {
        case 0: return answer(KV_CTRL_LIBTYPE(ctrl) << 24, KV_GET_CTRL_LIST, sizeof(KV_CTRL_LIST_T));
        case 1: return answer(ctrl, KV_GET_EVENT_LOG_INFO, sizeof(VX_EVT_LOG_INFO));
        // Built by hand rather than asked of the simulator, and kept at full length, trailing
        // zeros included.
        default: {
            KV_REG_AEN_OUTPUT_T out;
            memset(&out, 0, sizeof out);
            out.regCtrlCount = 1;
            out.regCtrlId[0] = ctrl;
            out.uniqueId = 7;
            const U8* p = (const U8*)&out;
            return Bytes(p, p + sizeof out);
        }
        }
    });
    {
        Bytes in;
        for (int lib = 1; lib <= 2; lib++) {
            KV_CTRL_LIST_T list;
            memset(&list, 0, sizeof list);
            list.count = 15;
            for (U32 i = 0; i < 15; i++)
                list.ctrlId[i] = KV_MAKE_CTRL_ID(lib, i);
            const U8* p = (const U8*)&list;
            // The call number is the library's, so the first list call gets the ids of library 1
            // and the second those of library 2. With 0 here, each list would claim every call.
            chunk(in, 0, lib, 0, Bytes(p, p + sizeof list));
        }
        VX_EVT_LOG_INFO log;
        memset(&log, 0, sizeof log);
        // One more than this wraps to 0 in 32 bits.
        log.newestSeqNum = 0xFFFFFFFFu;
        const U8* p = (const U8*)&log;
        chunk(in, 1, 0, 0, Bytes(p, p + sizeof log));
        KV_REG_AEN_OUTPUT_T out;
        memset(&out, 0, sizeof out);
        out.regCtrlCount = 16;
        // As an int this id is -1; the target compares the kept ids as ints. Call number 0 below
        // gives both registrations the same answer.
        out.uniqueId = 0xFFFFFFFFu;
        p = (const U8*)&out;
        chunk(in, 2, 0, 0, Bytes(p, p + sizeof out));
        put("fuzz_register_events", "thirty", in);
    }

    // The decoders alone: a selector head, then one answer of each controller.
    auto withHead = [](std::initializer_list<U8> head, const Bytes& answer) {
        // The head must be as long as the one the target strips: one byte for enclosures, two for
        // controllers and volumes, five for drives.
        Bytes b(head);
        b.insert(b.end(), answer.begin(), answer.end());
        return b;
    };
    for (int c = 0; c < 2; c++) {
        U32 ctrl = kCtrl[c];
        std::string n = std::to_string(c);
        Bytes info = answer(ctrl, KV_GET_CTRL_INFO, sizeof(VX_CTRL_INFO));
        put("fuzz_decode_controller", "info" + n, withHead({0, (U8)(c + 1)}, info));
        put("fuzz_decode_controller", "driver" + n,
            withHead({1, 0}, answer(ctrl, KV_GET_DRIVER_VERSION, sizeof(VX_DRV_DRIVER_VERSION))));
        put("fuzz_decode_controller", "mfg" + n, withHead({2, 0}, answer(ctrl, KV_DCMD_PASSTHRU, 0, 0, VX_DCMD_MFC_MFG_READ)));

        U16 maxPds = le16(info, offsetof(VX_CTRL_INFO, maxPds));
        Bytes list = answer(ctrl, KV_GET_PD_LIST, 8 + 24 * maxPds);
        Bytes ops = answer(ctrl, KV_GET_PD_ALLOWED_OPS, 4, le16(list, 8));
        // Restores the zeros that answer cut off; without this, ops[0] to ops[3] below could lie
        // past the end.
        ops.resize(4);
        // The capacity goes low byte first, and two unused bytes fill the head to five.
        put("fuzz_decode_drive", "list" + n, withHead({0, (U8)maxPds, (U8)(maxPds >> 8), 0, 0}, list));
        put("fuzz_decode_drive", "drive" + n,
            withHead({1, ops[0], ops[1], ops[2], ops[3]}, answer(ctrl, KV_GET_PD_INFO, sizeof(VX_PD_INFO), le16(list, 8))));

        Bytes lds = answer(ctrl, KV_GET_LD_LIST, sizeof(VX_LD_LIST));
        put("fuzz_decode_volume", "list" + n, withHead({0, 0}, lds));
        // Byte 1 is 0 for one controller and 1 for the other, so the two seeds cover both values
        // of the flag.
        put("fuzz_decode_volume", "volume" + n,
            withHead({1, (U8)c}, answer(ctrl, KV_GET_LD_INFO, sizeof(VX_LD_INFO), lds.size() > 8 ? (U64)lds[8] << 16 : 0)));
        // No head here: this target decodes from the first byte.
        put("fuzz_decode_config", "config" + n, answer(ctrl, KV_GET_CONFIG, 1 << 16));

        Bytes encl = answer(ctrl, KV_GET_ENCL_LIST, sizeof(VX_ENCL_LIST));
        put("fuzz_decode_enclosure", "list" + n, withHead({0}, encl));
        put("fuzz_decode_enclosure", "status" + n,
            withHead({1}, answer(ctrl, KV_GET_ENCL_STATUS, KV_ENCL_STATUS_BUF_SIZE, le16(encl, 8))));

        put("fuzz_decode_battery", "status" + n, withHead({0}, answer(ctrl, KV_GET_BBU_STATUS, sizeof(VX_BBU_STATUS))));
        put("fuzz_decode_battery", "capacity" + n,
            withHead({1}, answer(ctrl, KV_GET_BBU_CAPACITY_INFO, sizeof(VX_BBU_CAPACITY_INFO))));
        put("fuzz_decode_battery", "design" + n,
            withHead({2}, answer(ctrl, KV_GET_BBU_DESIGN_INFO, sizeof(VX_BBU_DESIGN_INFO))));
        put("fuzz_decode_battery", "properties" + n,
            withHead({3}, answer(ctrl, KV_GET_BBU_PROPERTIES, sizeof(VX_BBU_PROPERTIES))));
        put("fuzz_decode_battery", "fru" + n, withHead({4}, answer(ctrl, KV_DCMD_PASSTHRU, 0, 0, VX_DCMD_MFC_MFG_2_READ)));
        put("fuzz_decode_battery", "info" + n, withHead({5}, info));

        put("fuzz_decode_topology", "controller" + n, answer(ctrl, KV_GET_TOPOLOGY, KV_TOPOLOGY_BUF_SIZE));
    }

    // One event of each variable group, one without a trap, one error report.
    KV_EVENT_DETAIL_T e = event(21, VX_EVT_LOCALE_CTRL, 0);
    strcpy(e.evtDetail.args.str, "fw.rom");
    putEvent("flash_image", e);
    // Each new event replaces the whole record, so no arguments of the one before remain.
    e = event(9, VX_EVT_LOCALE_CTRL, 0);
    e.evtDetail.args.rate = 30;
    putEvent("rate", e);
    e = event(81, VX_EVT_LOCALE_LD, 1);
    e.evtDetail.args.ldState.prevState = 3;
    e.evtDetail.args.ldState.newState = 2;
    putEvent("vd_state", e);
    e = event(114, VX_EVT_LOCALE_PD, 2);
    e.evtDetail.args.pdState.pd.deviceId = 9;
    e.evtDetail.args.pdState.prevState = 24;
    e.evtDetail.args.pdState.newState = 17;
    putEvent("pd_state", e);
    e = event(113, VX_EVT_LOCALE_PD, 1);
    // The lengths reach past the bytes set: the command is 28 00, and the sense data is 70
    // followed by 17 zeros.
    e.evtDetail.args.cdbSense.cdbLength = 2;
    e.evtDetail.args.cdbSense.cdb[0] = 0x28;
    e.evtDetail.args.cdbSense.senseLength = 18;
    e.evtDetail.args.cdbSense.sense[0] = 0x70;
    putEvent("cdb_sense", e);
    e = event(288, VX_EVT_LOCALE_PD, 0);
    e.evtDetail.args.pdAddr.deviceId = 4;
    e.evtDetail.args.pdAddr.enclDeviceId = 32;
    e.evtDetail.args.pdAddr.sasAddr[0] = 0x5000b7c400000010ull;
    e.evtDetail.args.pdAddr.sasAddr[1] = 0x5000b7c400000011ull;
    putEvent("pd_address", e);
    e = event(290, VX_EVT_LOCALE_PD, 0);
    e.evtDetail.args.pdPathInfo.path = 1;
    e.evtDetail.args.pdPathInfo.sasAddr = 0x5000b7c400000010ull;
    putEvent("pd_path", e);
    e = event(285, VX_EVT_LOCALE_PD, 0);
    strcpy(e.evtDetail.args.pdFRU.FRU, "FRU-0042");
    putEvent("pd_fru", e);
    e = event(331, VX_EVT_LOCALE_PD, 0);
    e.evtDetail.args.pdPowerState.newState = 2;
    putEvent("pd_power", e);
    // The status is still 0, so the target expects a queue entry even for an event without a trap.
    putEvent("no_trap", event(5, VX_EVT_LOCALE_CONFIG, -1));
    e = event(40, VX_EVT_LOCALE_CTRL, 0);
    // With a status other than 0, the target expects the callback to return it and to queue
    // nothing.
    e.status = 5;
    putEvent("error_report", e);
    return 0;
}
