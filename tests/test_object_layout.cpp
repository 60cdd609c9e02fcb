// The agent is compiled against the object classes: every class's size and
// the offset of each of its attributes' fields must stay as they were
// recorded in tests/golden/object_layout_*.txt (one file per pointer width).
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CAdapter.h"
#include "CArrayInfo.h"
#include "CBBU.h"
#include "CDevice.h"
#include "CEnclosureInfo.h"
#include "CServerInfo.h"
#include "CSpareInfo.h"
#include "CTopologyInfo.h"
#include "CVersionInfo.h"
#include "CVirtualDev.h"

namespace {

const std::string kGolden = std::string(QZ_FIXTURE_DIR "/../../tests/golden/object_layout_") +
                            (sizeof(void*) == 4 ? "ilp32" : "lp64") + ".txt";

// The class's size, then each attribute in list order with the offset of
// its field (a text's width after it), found through the class's table.
template <class T>
void layout(std::ostream& out, const char* cls, T obj)
{
    const char* at = (const char*)&obj;
    out << "class " << cls << " size " << sizeof(T) << "\n";
    for (const QzAttr<T>& a : T::attributes()) {
        out << "  " << a.name << " ";
        if (a.kind == QZ_KIND_INT)
            out << (const char*)&(obj.*(a.pInt)) - at << "\n";
        else if (a.kind == QZ_KIND_FLOAT)
            out << (const char*)&(obj.*(a.pFloat)) - at << " float\n";
        else
            out << a.pText(obj) - at << " [" << a.width << "]\n";
    }
}

std::string layouts()
{
    std::ostringstream out;
    layout(out, "CServerInfo", CServerInfo());
    layout(out, "CVersionInfo", CVersionInfo("", ""));
    layout(out, "CAdapter", CAdapter());
    layout(out, "CBBU", CBBU());
    layout(out, "CDevice", CDevice());
    layout(out, "CVirtualDev", CVirtualDev());
    layout(out, "CVDSpan", CVDSpan());
    layout(out, "CArrayInfo", CArrayInfo());
    layout(out, "CSpareInfo", CSpareInfo());
    layout(out, "CEnclosureInfo", CEnclosureInfo());
    layout(out, "CEncSlotInfo", CEncSlotInfo());
    layout(out, "CEncPSInfo", CEncPSInfo());
    layout(out, "CEncFanInfo", CEncFanInfo());
    layout(out, "CEncTSInfo", CEncTSInfo());
    layout(out, "CEncAlarmInfo", CEncAlarmInfo());
    layout(out, "CEncSIMInfo", CEncSIMInfo());
    layout(out, "CTopoDevInfo", CTopoDevInfo());
    layout(out, "CPhyInfo", CPhyInfo());
    layout(out, "CNodeInfo", CNodeInfo());
    layout(out, "CEndNodeInfo", CEndNodeInfo());
    return out.str();
}

}  // namespace

TEST(ObjectLayout, SizesAndFieldOffsetsAsRecorded)
{
    std::string now = layouts();
    std::ifstream in(kGolden);
    ASSERT_TRUE(in) << kGolden;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(now, golden.str()) << "layout differs from " << kGolden;
}
