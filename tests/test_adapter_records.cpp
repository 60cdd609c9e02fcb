// The simulator's controller records: fixture fields land at their record
// offsets, the passthrough serves the manufacturing record, and the default
// host's controllers load.
#include <string.h>

#include <gtest/gtest.h>

#include "kovanaqz/kovana.h"
#include "kovanaqz/vx_drv.h"
#include "kvsim.h"
#include "qztest.h"

namespace {

// Packs one controller command and hands it to the simulator, returning its status word, which the
// tests expect to be 0 on success. The combined command constant is split into the type and number
// fields that the record carries separately.
U32 send(int lib, KV_COMMAND command, U32 ctrlId, void* data, U32 size)
{
    KV_LIB_CMD_PARAM_T rec;
    // Fields not set below reach the simulator as zero instead of stack contents.
    memset(&rec, 0, sizeof rec);
    rec.cmdType = KV_CMD_TYPE_OF(command);
    rec.cmd = KV_CMD_OF(command);
    rec.ctrlId = ctrlId;
    rec.pData = data;
    rec.dataSize = size;
    return kvsim_process(lib, &rec);
}

// Controller number 0 on library 1, so a fixture used with it must give its controller the number
// 0.
const U32 kFirst = KV_MAKE_CTRL_ID(1, 0);

// Loads one controller, reads its records back through commands, and checks them both by member
// name and by raw byte offset. The raw offsets catch a member that has moved, which the named
// checks alone would miss.
TEST(AdapterRecords, FixtureFieldsLandAtTheirOffsets)
{
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0,
        "info": {"pci": {"vendorId": "0x1C5A", "subDevId": 7},
                 "hostInterface": {"flags": {"PCIE": true, "SAS_3G": true}, "portAddr": [1, "0x500605b0000272b0"]},
                 "deviceInterface": {"flags": 24, "portAddr": [3]},
                 "deviceInterfacePortAddr2": [9, 10],
                 "imageComponent": [{"name": "APP", "version": "V2"}],
                 "adapterOperations": {"abortCCOnError": true, "supportOCEwithNoDriveAddition": true},
                 "adapterStatus": {"cacheIsPinned": true},
                 "stripeSizeOptions": {"min": 3, "max": 11},
                 "maxRequestSize": 4294967295, "lockKeyBinding": 2, "expanderFwVersion": "ABCDEFGHIJKL"},
        "properties": {"seqNum": 4660, "rebuildRate": 30, "OnOffProperties": {"disableSpinDownHS": true},
                       "spinDownTime": 513},
        "driverVersion": {"driverName": "drv", "driverVersion": "1.2"},
        "manufacturing": {"rev": "12345678"}}]}}})");
    VX_CTRL_INFO info;
    ASSERT_EQ(send(1, KV_GET_CTRL_INFO, kFirst, &info, sizeof info), 0u);
    const U8* b = (const U8*)&info;
    // The low byte comes first: 0x5A at offset 0 and 0x1C at offset 1 give 0x1C5A.
    EXPECT_EQ(b[0] | b[1] << 8, 0x1C5A);
    EXPECT_EQ(b[6], 7);
    EXPECT_EQ(b[32], 0x0A);  // PCIE | SAS_3G
    EXPECT_EQ(b[39], 2);     // port count follows the list
    EXPECT_EQ(info.hostInterface.portAddr[1], 0x500605b0000272b0ull);
    EXPECT_EQ(b[104], 24);
    // The first list holds one address, yet the count is 10: the second list continues at position
    // 8, so the unused positions before it are counted too.
    EXPECT_EQ(b[111], 10);  // 8 + the two of the second list
    EXPECT_EQ(info.deviceInterfacePortAddr2[1], 10u);
    EXPECT_EQ(info.imageComponentCount, 1u);
    EXPECT_STREQ(info.imageComponent[0].version, "V2");
    // Comparing the whole word also proves that no bit besides the two named ones was set.
    EXPECT_EQ(info.adapterOperations.w, (1u << 23) | (1u << 28));
    EXPECT_EQ(b[1528], 1 << 5);
    EXPECT_EQ(b[1512], 3);
    EXPECT_EQ(b[1513], 11);
    EXPECT_EQ(info.maxRequestSize, 0xFFFFFFFFu);
    EXPECT_EQ(b[1930], 2);
    EXPECT_EQ(memcmp(b + 1940, "ABCDEFGHIJKL", 12), 0);  // fills the field, no terminator
    // The embedded properties are the controller's settings.
    EXPECT_EQ(b[1536] | b[1537] << 8, 4660);
    // 1536 is where the embedded settings begin, and 8 is the offset within them.
    EXPECT_EQ(b[1536 + 8], 30);
    EXPECT_EQ(info.properties.OnOffProperties.w, 1u << 12);
    // 513 is 0x0201, so its two bytes differ and a swap would show.
    EXPECT_EQ(b[1536 + 38] | b[1536 + 39] << 8, 513);

    VX_DRV_DRIVER_VERSION drv;
    ASSERT_EQ(send(1, KV_GET_DRIVER_VERSION, kFirst, &drv, sizeof drv), 0u);
    EXPECT_STREQ(drv.driverName, "drv");
    EXPECT_STREQ(drv.driverVersion, "1.2");
}

TEST(AdapterRecords, PassthroughServesTheManufacturingRecordAndLogsItsInput)
{
    qztest::loadFixture(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0,
        "manufacturing": {"sn": "SN1", "rev": "75A"}}]}}})");
    VX_MFC_MFG mfg;
    // The fill makes the buffer recognisable in the log, and the string checks below pass only if
    // terminators were written over it.
    memset(&mfg, 0xEE, sizeof mfg);
    KV_DCMD_INPUT_T in;
    memset(&in, 0, sizeof in);
    in.dataTransferLength = sizeof mfg;
    in.opCode = VX_DCMD_MFC_MFG_READ;
    in.flags = 2;
    in.pData = &mfg;
    // Makes the passthrough entry 0 of the log.
    kvsim_log_clear();
    ASSERT_EQ(send(1, KV_DCMD_PASSTHRU, kFirst, &in, sizeof in), 0u);
    EXPECT_STREQ(mfg.rev, "75A");
    EXPECT_STREQ(mfg.sn, "SN1");

    std::vector<U8> extra(256);
    int n = kvsim_log_extra(0, extra.data(), (unsigned)extra.size());
    // The logged extra bytes are the input record followed directly by the result buffer.
    ASSERT_EQ(n, (int)(sizeof in + sizeof mfg));
    EXPECT_EQ(memcmp(extra.data(), &in, sizeof in), 0);
    EXPECT_EQ(extra[sizeof in], 0xEE);  // the result buffer as sent

    // An opcode nobody serves, and an input without a result buffer.
    in.opCode = 0x01020304;
    EXPECT_EQ(send(1, KV_DCMD_PASSTHRU, kFirst, &in, sizeof in), KVSIM_ST_INVALID_COMMAND);
    in.opCode = VX_DCMD_MFC_MFG_READ;
    // The served opcode is back in place, so this refusal comes from the missing buffer.
    in.pData = nullptr;
    EXPECT_EQ(send(1, KV_DCMD_PASSTHRU, kFirst, &in, sizeof in), KVSIM_ST_INVALID_SIZE);
    EXPECT_EQ(send(1, KV_DCMD_PASSTHRU, kFirst, &in, 8), KVSIM_ST_INVALID_SIZE);
}

TEST(AdapterRecords, FixtureRefusesUnknownAndOversizedFields)
{
    // A fragment placed inside the controller object, and the text the error must contain. The
    // oversized ones go one past the limit: nine addresses for eight places, 256 for a byte, nine
    // characters of "rev" where eight load in the first test.
    struct Case {
        const char* controller;
        const char* field;
    } cases[] = {
        {R"("info": {"pci": {"vendorID": 1}})", "info.pci.vendorID"},
        {R"("info": {"hwPresent": {"bbuu": true}})", "info.hwPresent.bbuu"},
        {R"("info": {"hostInterface": {"portAddr": [1,2,3,4,5,6,7,8,9]}})", "portAddr"},
        {R"("info": {"productName": "%s"})", "productName"},
        {R"("properties": {"rebuildRate": 256})", "rebuildRate"},
        {R"("manufacturing": {"rev": "123456789"})", "rev"},
    };
    for (const Case& c : cases) {
        std::string ctrl = c.controller;
        // The marker stands for 81 characters; fragments without it stay as they are.
        size_t at = ctrl.find("%s");
        if (at != std::string::npos)
            ctrl.replace(at, 2, std::string(81, 'x'));
        std::string json = R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, )" + ctrl + "}]}}}";
        EXPECT_EQ(kvsim_load_fixture_json(json.c_str()), -1) << c.field;
        EXPECT_NE(std::string(kvsim_last_error()).find(c.field), std::string::npos) << kvsim_last_error();
    }
}

// Reads through library 1 and library 2 separately, since a controller id carries its library
// number as well.
TEST(AdapterRecords, DefaultHostHasAControllerOnEachLibrary)
{
    ASSERT_EQ(kvsim_load_fixture_json(kvsim_default_fixture()), 0) << kvsim_last_error();
    VX_CTRL_INFO info;
    ASSERT_EQ(send(1, KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(1, 0), &info, sizeof info), 0u);
    EXPECT_NE(info.productName[0], 0);
    ASSERT_EQ(send(2, KV_GET_CTRL_INFO, KV_MAKE_CTRL_ID(2, 0), &info, sizeof info), 0u);
    EXPECT_NE(info.productName[0], 0);
}

}  // namespace
