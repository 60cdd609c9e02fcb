// Support for the fuzz targets: the storage libraries on a compact host,
// raw answers of the storage libraries taken from the fuzzer's input, and a
// read of every attribute the collectors published, checking that every
// text is terminated inside its field.
#ifndef QZFUZZ_H
#define QZFUZZ_H

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "CBaseHolder.h"
#include "QzDecode.h"
#include "QzAttributes.h"
#include "kovanaqz/vx.h"
#include "kvsim.h"
#include "sasObjects.h"

namespace qzfuzz {

// Ends the run with a message; the fuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char* what, const char* where, int index = -1)
{
    fprintf(stderr, "qzfuzz: %s: %s [%d]\n", what, where, index);
    abort();
}

// ---- the attributes of every class, with the width of each text ------------
struct Attr {
    const char* name;
    QzAttrKind kind;
    unsigned width;
};

#define QZ_ATTR(n, kind) {#n, kind, 0},
#define QZ_TEXT(n, w, d) {#n, QZ_KIND_TEXT, w},
#define QZFUZZ_CLASS(cls) static const Attr kAttrs_##cls[] = {
#define QZFUZZ_END };
QZFUZZ_CLASS(CAdapter)
#include "CAdapter.def"
QZFUZZ_END
QZFUZZ_CLASS(CBBU)
#include "CBBU.def"
QZFUZZ_END
QZFUZZ_CLASS(CDevice)
#include "CDevice.def"
QZFUZZ_END
QZFUZZ_CLASS(CVirtualDev)
#include "CVirtualDev.def"
QZFUZZ_END
QZFUZZ_CLASS(CVDSpan)
#include "CVDSpan.def"
QZFUZZ_END
QZFUZZ_CLASS(CArrayInfo)
#include "CArrayInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CSpareInfo)
#include "CSpareInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CEnclosureInfo)
#include "CEnclosureInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CEncFanInfo)
#include "CEncFanInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CEncSlotInfo)
#include "CEncSlotInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CEncPSInfo)
#include "CEncPSInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CEncTSInfo)
#include "CEncTSInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CEncAlarmInfo)
#include "CEncAlarmInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CEncSIMInfo)
#include "CEncSIMInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CPhyInfo)
#include "CPhyInfo.def"
QZFUZZ_END
QZFUZZ_CLASS(CTopoDevInfo)
#include "CTopoDevInfo.def"
QZFUZZ_END
#undef QZ_ATTR
#undef QZ_TEXT
#undef QZFUZZ_CLASS
#undef QZFUZZ_END

// Reads every text attribute of one object: each must come back terminated
// inside its field.
template <size_t N>
void checkTexts(CBaseObj* obj, const Attr (&attrs)[N], const char* what)
{
    for (const Attr& a : attrs) {
        if (a.kind != QZ_KIND_TEXT)
            continue;
        char buf[1024];
        memset(buf, 0x5A, a.width + 1);
        obj->getValueByName(const_cast<char*>(a.name), buf);
        if (!memchr(buf, 0, a.width))
            fail("text not terminated inside its field", a.name);
    }
    (void)what;
}

// A holder by its registry name, looked up once per name: the look-up is
// the registry's, tested on its own, and costs more than a small input.
inline CBaseHolder* holderNamed(const char* name)
{
    static std::vector<std::pair<const char*, CBaseHolder*>> known;
    for (const auto& k : known)
        if (k.first == name)
            return k.second;
    CBaseHolder* h = getObjectHolderByName_c(const_cast<char*>(name));
    if (!h)
        fail("no holder", name);
    known.emplace_back(name, h);
    return h;
}

// Reads every text attribute of every object of a holder, as an agent does:
// each must come back terminated inside its field.
template <size_t N>
void readAll(const char* holderName, const Attr (&attrs)[N])
{
    CBaseHolder* h = holderNamed(holderName);
    int count = h->getNoOfInstance();
    for (int i = 0; i < count; i++) {
        CBaseObj* obj = h->objectAt(i);
        if (!obj)
            fail("missing object", holderName, i);
        for (const Attr& a : attrs) {
            if (a.kind != QZ_KIND_TEXT)
                continue;
            char buf[1024];
            memset(buf, 0x5A, a.width + 1);
            h->getValue(i, const_cast<char*>(a.name), buf);
            if (!memchr(buf, 0, a.width))
                fail("text not terminated inside its field", a.name, i);
        }
    }
}

// ---- the host ----------------------------------------------------------------
// Both storage libraries on the compact host, start-up run.
inline void startHost()
{
    for (const char* lib : {QZ_STORAGE_DIR "/libkovanaqz.so", QZ_STORAGE_DIR "/libkovanaqz-2.so"})
        if (!dlopen(lib, RTLD_NOW | RTLD_GLOBAL))
            fail("cannot load", dlerror());
    if (kvsim_load_fixture_file(QZ_FUZZ_FIXTURE) != 0)
        fail("fixture", kvsim_last_error());
    InitializeDll("1.0", "1.0");
    // Nothing reads the command log here: keeping it would only cost time.
    kvsim_set_logging(0);
}

// ---- raw answers from the input ------------------------------------------------
// One command a target's input may answer: a storage library command, or a
// direct firmware command by its opcode.
struct Answer {
    unsigned command;
    unsigned opCode;  // non-zero: the KV_DCMD_PASSTHRU of this opcode
};

// The input is a sequence of answers, each a 5-byte head and its bytes:
//   byte 0     which command (an index into the target's list)
//   byte 1     which call of it: 0 every call, n the n-th only
//   byte 2     the status it answers (0 success)
//   bytes 3-4  the number of bytes that follow (little-endian; cut to the input)
// The bytes are written at the start of the command's data buffer; commands
// without an answer are served from the host. Returns the number of answers.
inline int applyAnswers(const uint8_t* data, size_t size, const Answer* list, size_t n)
{
    kvsim_clear_rules();
    int rules = 0;
    while (size >= 5 && rules < 64) {
        const Answer& a = list[data[0] % n];
        int nth = data[1];
        unsigned status = data[2];
        size_t len = (size_t)data[3] | (size_t)data[4] << 8;
        data += 5;
        size -= 5;
        if (len > size)
            len = size;
        if (a.opCode)
            kvsim_override_dcmd(a.opCode, KVSIM_ANY_CTRL, nth, data, (unsigned)len, status);
        else
            kvsim_override(a.command, KVSIM_ANY_CTRL, KVSIM_ANY_REF, nth, data, (unsigned)len, status);
        data += len;
        size -= len;
        rules++;
    }
    return rules;
}

// Runs collectors as the refresh does, under the read lock.
template <class F>
void collect(F run)
{
    SyncForRead();
    run();
    ReleaseSyncForRead();
}

// Leaves the simulator as start-up left it, so that runs do not build up,
// and empties the holders the input filled: each input then frees what it
// built, so the leak check's second run is left for inputs that really
// leak, instead of for every input that publishes more objects than the
// one before it. Each emptied list keeps room, so that the next input's
// publication frees a list for the one it allocates.
inline void settle(std::initializer_list<const char*> holders = {})
{
    kvsim_clear_rules();
    SyncForRead();
    for (const char* name : holders) {
        CBaseHolder* h = holderNamed(name);
        h->clearMe();
        if (h->m_VecObj.capacity() == 0)
            h->m_VecObj.reserve(1);
    }
    ReleaseSyncForRead();
}

// One input of a collector target: its raw answers, then the collectors.
template <size_t N, class F>
void answerAndCollect(const uint8_t* data, size_t size, const Answer (&answers)[N], F run)
{
    applyAnswers(data, size, answers, N);
    collect(run);
}

}  // namespace qzfuzz

// The start-up every collector target shares.
#define QZFUZZ_START_HOST_ONCE()                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***)    \
    {                                                     \
        qzfuzz::startHost();                              \
        return 0;                                         \
    }

#endif
