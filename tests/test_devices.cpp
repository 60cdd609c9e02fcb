// Physical drive objects as the collector builds them from simulated
// records: every attribute, ports, SAS addresses, progress and allowed
// operations, and the object's own getters.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "CDataCollector.h"
#include "CDevice.h"
#include "QzCatalog.h"
#include "qzread.h"
#include "qztest.h"
#include "sasObjects.h"

namespace {

// Lets string literals go to the getters and setters, whose name parameter is a plain char*.
char* nm(const char* n) { return const_cast<char*>(n); }

// Starts from a value the tests never expect, so a getter that answers 1 without writing its
// output still fails the caller's comparison. A failed lookup is recorded and the test goes on
// with that odd value.
int intAt(int i, const char* name)
{
    int v = -12345;
    EXPECT_EQ(gCDeviceHolder.getValueByIndex(i, nm(name), v), 1) << name;
    return v;
}

// The getter is given no buffer length, so the 512 bytes here must hold the longest text a test
// publishes. The preset word shows up in the comparison if nothing was written.
std::string textAt(int i, const char* name)
{
    char buf[512];
    strcpy(buf, "untouched");
    EXPECT_EQ(gCDeviceHolder.getValueByIndex(i, nm(name), buf), 1) << name;
    return buf;
}

float progressAt(int i)
{
    float v = -12345.0f;
    EXPECT_EQ(gCDeviceHolder.getValueByIndex(i, nm("m_nOperationProgress"), v), 1);
    return v;
}

// Finds the attribute table that the tests below walk. If the name is missing the test is already
// marked as failed, and the first entry is returned only so that the reference stays valid.
const QzHolderInfo& deviceCatalog()
{
    for (const QzHolderInfo& h : kQzHolders)
        if (strcmp(h.holderName, "DeviceHolder") == 0)
            return h;
    ADD_FAILURE() << "DeviceHolder not in the catalog";
    return kQzHolders[0];
}

using qztest::start;

// Controller 3 of the first library, after an empty controller 0, so that
// its adapter number is 1. Multipath on, port numbers off. The list entry's
// enclosure id differs from the record's copy.
const char kFullDrive[] = R"({"libraries": {"libkovanaqz": {"controllers": [
  {"number": 0},
  {"number": 3, "info": {"maxPds": 4, "adapterOperations": "0x1000000"}, "drives": [
    {"deviceId": 17, "seqNum": 9, "vendorID": "VEND A  ", "productID": "PRODUCT-0123456X",
     "productRevLevel": "R001", "notSupported": 1, "notCertified": 1,
     "connectedPortBitmap": "0x12", "deviceSpeed": 4, "mediaErrCount": 7, "otherErrCount": 8,
     "predFailCount": 9, "fwState": "0x18", "disabledForRemoval": 1, "linkSpeed": 5,
     "pdType": {"forcedPDGUID": true, "inVD": true, "isSpare": true}, "intf": 3,
     "pathInfo": {"count": 2, "sasAddr": ["0x5000a1b2c3d4e5f6", "0x1"]},
     "rawSize": "0x800000000800", "nonCoercedSize": "0x7FFFF800", "coercedSize": 2048000,
     "enclDeviceId": 30, "enclIndex": 2, "slotNumber": 11,
     "progress": {"active": {"rbld": true}, "rbld": 32768},
     "powerState": 2, "allowedOps": {"pdClear": true, "makeSystem": true}, "enclPartnerDeviceId": 31,
     "copyBackPartnerId": 55, "security": {"fdeCapable": true, "secured": true, "foreign": true},
     "mediaType": 1, "allowed_ops": {"makeOnline": true, "locate": true},
     "list_entry": {"enclDeviceId": 40}}
  ]}
]}}})";

}  // namespace

// Walks the catalog rather than a list of its own, so an attribute added to the catalog without an
// expected value here fails the test. The second half checks which commands were sent to get these
// values.
TEST(Devices, FullDriveEveryAttribute)
{
    start(kFullDrive);
    ASSERT_EQ(gCDeviceHolder.getNoOfInstance(), 1);

    // The three sizes are published shifted right by 11 bits: 0x7FFFF800 becomes 0xFFFFF and
    // 2048000 becomes 1000. The adapter number is the position among the published controllers, 1,
    // not the controller's own number 3. The array id stays at the -1 of a new object.
    const std::map<std::string, int> ints = {
        {"m_nadpID", 1},
        {"m_nDevIndex", 0},
        {"m_nDevSeq", 9},
        {"m_nphysDevID", 17},
        {"m_noemSupported", 1},
        {"m_noemCertified", 1},
        {"m_nscsiDevType", 0},
        {"m_ndeviceSpeed", 4},
        {"m_nmediaErrCount", 7},
        {"m_notherErrCount", 8},
        {"m_npredFailCount", 9},
        {"m_npdState", 0x18},
        {"m_ndisabledForRemoval", 1},
        {"m_nlinkSpeed", 5},
        {"m_nrawSize", 1},              // 0x800000000800 >> 11 = 0x100000001: low 32 bits
        {"m_nnonCoercedSize", 0xFFFFF},
        {"m_ncoercedSize", 1000},
        {"m_nenclDeviceId", 40},        // the list entry's copy
        {"m_nenclIndex", 2},
        {"m_nslotNumber", 11},
        {"m_nDiskType", 3},
        {"m_nOperationType", 1},
        {"m_nArrayID", -1},
        {"m_nPartnerDevId", 31},
        {"m_nFDECapable", 1},
        {"m_nFDEEnabled", 0},
        {"m_nSecured", 1},
        {"m_nLocked", 0},
        {"m_nForeign", 1},
        {"m_nmediatype", 1},
        {"m_npowerState", 2},
    };
    // Bitmap 0x12 has bits 1 and 4 set, hence "1 4". Progress is the word over 65535: 32768 * 100
    // / 65535 = 50.000763. The operation words from the command's answer come before those from
    // the record, and the list ends in a space.
    const std::map<std::string, std::string> texts = {
        {"m_nconnectedAdapterPort", "1 4"},
        {"m_nFirstconnectedAdapterPort", "-1"},
        {"m_nSecondconnectedAdapterPort", "-1"},
        {"m_szpdSupportFlags", "Forced_PD_GUID(1) inVD(1) isGlobalSpare(0) isSpare(1) isForeign(0) intf(3) "},
        {"m_szsasAddr", "5000a1b2c3d4e5f6, 0000000000000001"},
        {"m_szoperationProgress", "Rebuild progress is 50.000763%"},
        {"m_szDevOpSupport", "MakeOnline Locate PDClear MakeSystem FWDownloadAllowed "},
        {"m_szVendorID", "VEND A  "},
        {"m_szProductID", "PRODUCT-0123456X"},
    };

    const QzHolderInfo& cat = deviceCatalog();
    size_t checked = 0;
    for (size_t a = 0; a < cat.attrCount; a++) {
        const char* name = cat.attrs[a].name;
        switch (cat.attrs[a].kind) {
        case QZ_KIND_INT:
            // Must stop the test here, because at() on the next line throws for a name that is not
            // in the map.
            ASSERT_TRUE(ints.count(name)) << "no expectation for " << name;
            EXPECT_EQ(intAt(0, name), ints.at(name)) << name;
            break;
        case QZ_KIND_TEXT:
            ASSERT_TRUE(texts.count(name)) << "no expectation for " << name;
            EXPECT_EQ(textAt(0, name), texts.at(name)) << name;
            break;
        // Progress is the one float attribute; a second one would fail the name check and also
        // upset the total below.
        case QZ_KIND_FLOAT:
            EXPECT_STREQ(name, "m_nOperationProgress");
            EXPECT_FLOAT_EQ(progressAt(0), 50.000763f);
            break;
        }
        checked++;
    }
    // Every catalog name was found in a map, or is the one float, so a different total means an
    // expectation here names an attribute the catalog no longer has.
    EXPECT_EQ(checked, ints.size() + texts.size() + 1);

    // The commands for this controller, with their sizes and references.
    std::vector<kvsim_log_entry> cmds;
    // Commands are addressed by library and controller number, here 1 and 3, and not by the
    // published adapter number. The properties command is left out of what is checked.
    for (const kvsim_log_entry& e : qztest::commandLog())
        if (e.ctrl_id == KV_MAKE_CTRL_ID(1, 3) && e.command != KV_GET_CTRL_PROPERTIES)
            cmds.push_back(e);
    std::vector<std::vector<unsigned>> drives;
    for (const kvsim_log_entry& e : cmds)
        if (e.command == KV_GET_PD_LIST || e.command == KV_GET_PD_INFO || e.command == KV_GET_PD_ALLOWED_OPS)
            drives.push_back({e.command, e.data_size, (unsigned)e.ref});
    // The list buffer is sized from maxPds, an 8-byte header and four entries of 24 bytes, though
    // only one drive exists. The two reads that follow carry the device id 17 as reference.
    // Comparing whole vectors fixes the order and also rules out repeats.
    EXPECT_EQ(drives, (std::vector<std::vector<unsigned>>{{KV_GET_PD_LIST, 8 + 24 * 4, 0},
                                                           {KV_GET_PD_INFO, 512, 17},
                                                           {KV_GET_PD_ALLOWED_OPS, 4, 17}}));
    // One read of the controller record with this size is enough; reads with other sizes may be in
    // the log as well.
    bool ctrlInfo2048 = false;
    for (const kvsim_log_entry& e : cmds)
        ctrlInfo2048 |= e.command == KV_GET_CTRL_INFO && e.data_size == 2048;
    EXPECT_TRUE(ctrlInfo2048);
}

// Checks what a drive object answers before any record has been decoded into it. These defaults
// matter because a drive whose record can't be read is published with them.
TEST(Devices, NewObjectDefaultsAndStrictGetters)
{
    CDevice d;
    const QzHolderInfo& cat = deviceCatalog();
    // Only these texts start empty; the other text attributes start as "N/A".
    const std::map<std::string, std::string> textDefaults = {
        {"m_nconnectedAdapterPort", ""}, {"m_nFirstconnectedAdapterPort", ""},
        {"m_nSecondconnectedAdapterPort", ""}, {"m_szVendorID", ""}, {"m_szProductID", ""}};
    // Only these numbers start at 0; the other integers start at -1, which tells "not read" apart
    // from a real zero.
    const char* zeroInts[] = {"m_nFDECapable", "m_nFDEEnabled", "m_nSecured", "m_nLocked", "m_nForeign"};
    for (size_t a = 0; a < cat.attrCount; a++) {
        const char* name = cat.attrs[a].name;
        if (cat.attrs[a].kind == QZ_KIND_INT) {
            // 77 is neither of the two possible defaults, so a getter that leaves its output alone
            // can't pass.
            int v = 77;
            ASSERT_EQ(d.getValueByName(nm(name), v), 1) << name;
            bool zero = false;
            for (const char* z : zeroInts)
                zero |= strcmp(z, name) == 0;
            EXPECT_EQ(v, zero ? 0 : -1) << name;
        } else if (cat.attrs[a].kind == QZ_KIND_TEXT) {
            char buf[512] = "x";
            ASSERT_EQ(d.getValueByName(nm(name), buf), 1) << name;
            EXPECT_STREQ(buf, textDefaults.count(name) ? textDefaults.at(name).c_str() : "N/A") << name;
        } else {
            float f = 5.0f;
            ASSERT_EQ(d.getValueByName(nm(name), f), 1);
            EXPECT_EQ(f, -1.0f);
        }
    }

    // Strict: unknown names, names of another type, and null leave the
    // output alone and answer -1.
    int v = 77;
    char buf[16] = "keep";
    float f = 5.0f;
    // In turn: the C++ field name instead of the published m_nadpID, a name differing only in
    // case, a text attribute, a float attribute and an empty name.
    for (const char* bad : {"m_nAdapterID", "m_nadpid", "m_szsasAddr", "m_nOperationProgress", ""}) {
        EXPECT_EQ(d.getValueByName(nm(bad), v), -1) << bad;
    }
    EXPECT_EQ(d.getValueByName(nullptr, v), -1);
    for (const char* bad : {"m_nDevIndex", "m_szSasAddr", "m_nOperationProgress"}) {
        EXPECT_EQ(d.getValueByName(nm(bad), buf), -1) << bad;
    }
    EXPECT_EQ(d.getValueByName(nullptr, buf), -1);
    for (const char* bad : {"m_nOperationType", "m_szoperationProgress", "m_noperationprogress"}) {
        EXPECT_EQ(d.getValueByName(nm(bad), f), -1) << bad;
    }
    EXPECT_EQ(d.getValueByName(nullptr, f), -1);
    // The three outputs are shared by all the refused calls above, so one check at the end shows
    // that none of them wrote anything.
    EXPECT_EQ(v, 77);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(f, 5.0f);
    // Cloning yields null and the setters refuse even names and types that the getters accept.
    // Copies are made with the constructor or assignment, as in the next test.
    EXPECT_EQ(d.clone(), nullptr);
    EXPECT_EQ(d.setValueByName(nm("m_npdState"), 3), -1);
    EXPECT_EQ(d.setValueByName(nm("m_szsasAddr"), nm("x")), -1);
}

// Samples an integer, a float and a character array, the kinds of field a drive holds. The adapter
// number is read back through its published name, which differs from the field's name.
TEST(Devices, CopyAndAssignmentCopyEveryField)
{
    CDevice a;
    a.m_nAdapterID = 4;
    a.m_nDevIndex = 12;
    a.m_nOperationProgress = 9.5f;
    strcpy(a.m_szsasAddr, "0123456789abcdef");
    CDevice b(a);
    CDevice c;
    c = a;
    for (CDevice* d : {&b, &c}) {
        int v = 0;
        d->getValueByName(nm("m_nadpID"), v);
        EXPECT_EQ(v, 4);
        EXPECT_EQ(d->m_nDevIndex, 12);
        EXPECT_EQ(d->m_nOperationProgress, 9.5f);
        EXPECT_STREQ(d->m_szsasAddr, "0123456789abcdef");
    }
    // An assignment that cleared its target before copying would lose the text here.
    CDevice& self = c;
    c = self;
    EXPECT_STREQ(c.m_szsasAddr, "0123456789abcdef");
}

// The text lists the positions of the set bits from low to high, with one space between them and
// none at the end: 0x05 has bits 0 and 2 set and gives "0 2".
TEST(Devices, FindPortFromBitmap)
{
    struct Case {
        unsigned char bitmap;
        const char* text;
    } cases[] = {{0x05, "0 2"}, {0x80, "7"}, {0xFF, "0 1 2 3 4 5 6 7"}, {0x01, "0"}, {0x81, "0 7"}};
    for (const Case& c : cases) {
        char buf[32];
        // The fill makes a stray write visible: the byte just after the terminator must still be
        // 'z'. The longest text, for 0xFF, takes 16 bytes with its terminator, so that byte lies
        // inside the buffer.
        memset(buf, 'z', sizeof buf);
        EXPECT_EQ(FindPortFromBitmap(c.bitmap, buf), 1);
        EXPECT_STREQ(buf, c.text) << (int)c.bitmap;
        EXPECT_EQ(buf[strlen(c.text) + 1], 'z') << "wrote past its terminator";
    }
    char keep[8] = "keep";
    // With no bit set the buffer isn't touched, not even to end it, so a caller has to set it to
    // an empty string beforehand if it wants one.
    EXPECT_EQ(FindPortFromBitmap(0, keep), 1);
    EXPECT_STREQ(keep, "keep");
    // A null buffer is accepted and also answers 1.
    EXPECT_EQ(FindPortFromBitmap(0x05, nullptr), 1);
}

// One drive per case: the first controller reads the port byte as a bitmap,
// the second (more than 8 phys) as two port numbers. Neither supports
// multipath, so no partner is published.
TEST(Devices, ConnectedPortsAndSasAddressTexts)
{
    start(R"({"libraries": {
      "libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": 8}, "drives": [
        {"deviceId": 1, "connectedPortBitmap": "0x05", "pathInfo": {"count": 0, "sasAddr": ["0x11"]}, "enclPartnerDeviceId": 9},
        {"deviceId": 2, "connectedPortBitmap": "0x80", "pathInfo": {"count": 1}},
        {"deviceId": 3, "connectedPortBitmap": "0xff", "pathInfo": {"count": 2, "sasAddr": ["0x50000000000000ab", "0xABCDEF"]}},
        {"deviceId": 4, "connectedPortBitmap": 0, "pathInfo": {"count": 200, "sasAddr": ["0x1", "0x2"]}}]}]},
      "libkovanaqz-2": {"controllers": [{"number": 0, "info": {"maxPds": 8, "adapterOperations": "0x40000"}, "drives": [
        {"deviceId": 1, "connectedPortNumbers": "0x21", "pathInfo": {"count": 2, "sasAddr": ["0x5", "0x6"]}, "enclPartnerDeviceId": 9},
        {"deviceId": 2, "connectedPortNumbers": "0x21", "pathInfo": {"count": 1, "sasAddr": ["0x5"]}},
        {"deviceId": 3, "connectedPortNumbers": "0x21", "pathInfo": {"count": 2, "sasAddr": ["0x0", "0x6"]}},
        {"deviceId": 4, "connectedPortNumbers": "0xf0", "pathInfo": {"count": 0}}]}]}}})");

    // With port numbers, 0x21 appears whole in decimal as "33"; its low half gives the first port,
    // 1, and its high half the second, 2. A port is published only if its path is counted and has
    // a non-zero address, so the sixth row loses the second port and the seventh the first. The
    // path count bounds the address text too: 0 gives an empty text whatever address is present,
    // and 200 is cut to the two the record holds.
    struct Case {
        const char* all;
        const char* first;
        const char* second;
        const char* sas;
    } cases[] = {
        {"0 2", "-1", "-1", ""},
        {"7", "-1", "-1", "0000000000000000"},
        {"0 1 2 3 4 5 6 7", "-1", "-1", "50000000000000ab, 0000000000abcdef"},
        {"", "-1", "-1", "0000000000000001, 0000000000000002"},
        {"33", "1", "2", "0000000000000005, 0000000000000006"},
        {"33", "1", "-1", "0000000000000005"},
        {"33", "-1", "2", "0000000000000000, 0000000000000006"},
        {"240", "-1", "-1", ""},
    };
    // Checked first because the loop reads eight fixed positions from the holder.
    ASSERT_EQ(gCDeviceHolder.getNoOfInstance(), 8);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(textAt(i, "m_nconnectedAdapterPort"), cases[i].all);
        EXPECT_EQ(textAt(i, "m_nFirstconnectedAdapterPort"), cases[i].first);
        EXPECT_EQ(textAt(i, "m_nSecondconnectedAdapterPort"), cases[i].second);
        EXPECT_EQ(textAt(i, "m_szsasAddr"), cases[i].sas);
        // The fixture gives some drives partner 9, but without multipath 0 is published. It isn't
        // the -1 of a new object, since the record was read.
        EXPECT_EQ(intAt(i, "m_nPartnerDevId"), 0);
    }
}

// The active flags choose the operation, and the text, type and percentage must all agree with
// that choice.
TEST(Devices, ProgressTextTypeAndPercentage)
{
    start(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": 16}, "drives": [
        {"deviceId": 0},
        {"deviceId": 1, "progress": {"active": {"rbld": true}, "rbld": 32768}},
        {"deviceId": 2, "progress": {"active": {"patrol": true}, "patrol": 6553, "rbld": 100}},
        {"deviceId": 3, "progress": {"active": {"clear": true}, "clear": 65535}},
        {"deviceId": 4, "progress": {"active": {"copyBack": true}, "rbld": 16384}},
        {"deviceId": 5, "progress": {"active": {"rbld": true, "copyBack": true}, "rbld": 32768}},
        {"deviceId": 6, "progress": {"active": {"rbld": true, "patrol": true}, "rbld": 1, "patrol": 0}},
        {"deviceId": 7, "progress": {"active": "0xf", "rbld": 6553, "patrol": 1, "clear": 2}},
        {"deviceId": 8, "progress": {"active": {"rbld": true}, "rbld": "0xffff8000"}},
        {"deviceId": 9, "progress": {"active": "0xfffffff0", "rbld": 5}},
        {"deviceId": 10, "progress": {"active": {"clear": true}, "clear": 0}}]}]}}})");

    // A set flag with a zero word still gives a text at 0%, while a word whose flag is clear is
    // ignored, like the rebuild word 100 in the third row. Patrol read wins over rebuild in the
    // seventh row. An idle drive gives an empty text and zeros, not the "N/A" and -1 of a drive
    // that was never read. Example: 6553 * 100 / 65535 = 9.999237.
    struct Case {
        const char* text;
        int type;
        float percent;
    } cases[] = {
        {"", 0, 0.0f},
        {"Rebuild progress is 50.000763%", 1, 50.000763f},
        {"Patrol Read progress is 9.999237%", 2, 9.999237f},
        {"Clear progress is 100.000000%", 3, 100.0f},
        {"CopyBack progress is 25.000381%", 4, 25.000381f},
        {"CopyBack progress is 50.000763%", 4, 50.000763f},  // copy-back wins, with the rebuild word
        {"Patrol Read progress is 0.000000%", 2, 0.0f},
        {"CopyBack progress is 9.999237%", 4, 9.999237f},
        {"Rebuild progress is 50.000763%", 1, 50.000763f},  // the high half of the word is not read
        {"", 0, 0.0f},                                       // reserved bits only
        {"Clear progress is 0.000000%", 3, 0.0f},
    };
    ASSERT_EQ(gCDeviceHolder.getNoOfInstance(), 11);
    for (int i = 0; i < 11; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(textAt(i, "m_szoperationProgress"), cases[i].text);
        EXPECT_EQ(intAt(i, "m_nOperationType"), cases[i].type);
        EXPECT_FLOAT_EQ(progressAt(i), cases[i].percent);
    }
}

// Each source may supply only its own words. Drive 2 sets just the bits that belong to the other
// source, and none of them may appear.
TEST(Devices, AllowedOperationWords)
{
    // The first twelve words come from the command's answer, the rest from
    // the record's own word and the foreign flag.
    start(R"({"libraries": {"libkovanaqz": {"controllers": [{"number": 0, "info": {"maxPds": 8}, "drives": [
        {"deviceId": 0, "allowed_ops": {"locate": true}},
        {"deviceId": 1, "allowed_ops": "0xfff", "allowedOps": "0x7ffff", "pdType": {"isForeign": true}},
        {"deviceId": 2, "allowed_ops": "0x7f000", "allowedOps": "0x00fff", "pdType": {"isForeign": true}},
        {"deviceId": 3, "allowed_ops": 0, "allowedOps": {"foreignImportNotAllowed": true, "fwDownloadNotAllowed": true}},
        {"deviceId": 4, "allowed_ops": {"makeSpare": true}, "allowedOps": {"stopCopyBack": true}}]}]}}})");
    // A firmware download word is present for each drive, in one form or the other. The foreign
    // import word appears only for foreign drives: drive 3 has the "not allowed" bit set but isn't
    // foreign, so it gets none. Each word is followed by a space, the last one included.
    const char* expected[] = {
        "Locate FWDownloadAllowed ",
        "MakeOnline MakeOffline MakeFailed MakeBad MakeUnconfigured MakeSpare RemoveSpare ReplaceMissing "
        "MarkMissing StartRebuild StopRebuild Locate PDClear StartCopyBack StopCopyBack MakeSystem "
        "FWDownloadNotAllowed ForeignImportNotAllowed ",
        "FWDownloadAllowed ForeignImportAllowed ",
        "FWDownloadNotAllowed ",
        "MakeSpare StopCopyBack FWDownloadAllowed ",
    };
    ASSERT_EQ(gCDeviceHolder.getNoOfInstance(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(textAt(i, "m_szDevOpSupport"), expected[i]) << i;
}

// Runs on the simulator's own default configuration, as no fixture is loaded before the library is
// initialised. The checks are therefore mostly bounds and relations rather than full values.
TEST(Devices, DefaultHostPublishesBothControllersDrives)
{
    qztest::preloadStorage();
    InitializeDll("1.0", "1.0");
    int n = gCDeviceHolder.getNoOfInstance();
    ASSERT_GE(n, 24);
    int rebuilding = 0, adapters[2] = {0, 0}, last = -1;
    for (int i = 0; i < n; i++) {
        int adp = intAt(i, "m_nadpID");
        ASSERT_TRUE(adp == 0 || adp == 1);
        adapters[adp]++;
        int index = intAt(i, "m_nDevIndex");
        // Numbers must rise strictly across both controllers but may have gaps, since a list entry
        // that is dropped still uses up its number.
        EXPECT_GT(index, last);
        last = index;
        if (intAt(i, "m_nOperationType") == 1) {
            rebuilding++;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(textAt(i, "m_szoperationProgress").rfind("Rebuild progress is ", 0), 0u);
        }
        // "N/A" would mean that the allowed operations of this drive were never filled in.
        EXPECT_NE(textAt(i, "m_szDevOpSupport"), "N/A");
    }
    EXPECT_EQ(rebuilding, 1);
    EXPECT_GT(adapters[0], 0);
    EXPECT_GT(adapters[1], 0);
    // The enclosure's own processor is in the first list but not published.
    EXPECT_GT(last, n - 1);
}
