// Battery collector: one battery object per supported controller whose
// battery answers, or a placeholder when only the controller information
// says a battery is fitted.
#include <time.h>

#include "CBBU.h"
#include "CDataCollector.h"
#include "QzCatalog.h"
#include "QzCollection.h"
#include "QzDecode.h"
#include "QzText.h"
#include "kovanaqz/vx.h"
#include "sasObjects.h"

namespace {

// Words of the firmware status flags in the order they are written.
const struct {
    // A bit position from 0 to 31, not a mask: buildStatusText shifts 1u by it, so position 3
    // tests the value 8.
    U32 bit;
    // The flag's name joined at compile time with its `after` text, so a separator counts as part
    // of the word when its fit is tested.
    const char* word;
} kStatusWords[] = {
#define QZ_BATTERY_FLAG(word, bit, after) {bit, #word after},
#include "QzBatteryFlags.def"
};

// Words that no longer fit whole are left out from there on; no flag set
// gives "N/A".
void buildStatusText(U32 fwStatus, char* out, size_t width)
{
    QzText t(out, width);
    for (const auto& w : kStatusWords) {
        if (!(fwStatus & (1u << w.bit)))
            continue;
        // Stopping at the first word that does not fit, instead of trying shorter ones after it,
        // keeps the text an unbroken start of the full list.
        if (!t.appendWhole(w.word))
            break;
    }
    // Flags that have no entry in the table also end here, since they append nothing.
    if (t.length() == 0)
        t.append("N/A");
}

// Writes a number of the record into a text field of the object. The value passes through int, so
// one above 2147483647 would show as negative.
void formatNumber(char* field, size_t width, unsigned value)
{
    QzText t(field, width);
    t.appendf("%d", (int)value);
}

}  // namespace

// ---- decoders -------------------------------------------------------------------
void qzDecodeBbuStatus(const void* data, U32 len, CBBU* bbu)
{
    const VX_BBU_STATUS st = qzRecordOf<VX_BBU_STATUS>(data, len);
    bbu->m_nbatteryType = st.batteryType;
    bbu->m_nvoltage = st.voltage;
    bbu->m_ntemperature = st.temperature;
    bbu->m_nCurrent = st.current;
    buildStatusText(st.fwStatus.w, bbu->m_szfirmwareStatus, sizeof bbu->m_szfirmwareStatus);
    // The battery type tells which layout of `detail` was filled in, so it must be tested before
    // either is read. An IBBU gives no charger status here, and any other type leaves both fields
    // as the object already had them.
    if (st.batteryType == VX_BBU_TYPE_IBBU) {
        bbu->m_nGasGaugeStatus = st.detail.ibbu.gasGuageStatus;
    } else if (st.batteryType == VX_BBU_TYPE_BBU) {
        bbu->m_nGasGaugeStatus = st.detail.bbu.gasGuageStatus;
        bbu->m_nchargerStatus = st.detail.bbu.chargerStatus;
    }
}

void qzDecodeBbuCapacity(const void* data, U32 len, CBBU* bbu)
{
    const VX_BBU_CAPACITY_INFO cap = qzRecordOf<VX_BBU_CAPACITY_INFO>(data, len);
    bbu->m_nrelStateOfCharge = cap.relativeStateOfCharge;
    bbu->m_nabsStateOfCharge = cap.absoluteStateOfCharge;
    bbu->m_ncapacityRemain = cap.remainingCapacity;
    bbu->m_nfullChargeCapacity = cap.fullChargeCapacity;
    bbu->m_nrunTimeToEmpty = cap.runTimeToEmpty;
    bbu->m_naverageEmptyTime = cap.averageTimeToEmpty;
    bbu->m_navgTimeToFull = cap.averageTimeToFull;
    bbu->m_ncycleCount = cap.cycleCount;
    bbu->m_nerrorMargin = cap.maxError;
    bbu->m_nRemainingCapAlarm = cap.remainingCapacityAlarm;
    bbu->m_nRemainingTimeAlarm = cap.reminingTimeAlarm;
}

void qzDecodeBbuDesign(const void* data, U32 len, CBBU* bbu)
{
    const VX_BBU_DESIGN_INFO d = qzRecordOf<VX_BBU_DESIGN_INFO>(data, len);
    // The serial number, voltage and capacity are numbers in the record but texts in the object,
    // hence the formatting; the two names are copied as text.
    formatNumber(bbu->m_szserialNumber, sizeof bbu->m_szserialNumber, d.serialNumber);
    // The record's names need not be terminated inside their fields.
    qzCopyText(bbu->m_szmfgName, sizeof bbu->m_szmfgName, d.mfgName, sizeof d.mfgName);
    qzCopyText(bbu->m_szdeviceName, sizeof bbu->m_szdeviceName, d.deviceName, sizeof d.deviceName);
    formatNumber(bbu->m_szdesignVoltage, sizeof bbu->m_szdesignVoltage, d.designVoltage);
    formatNumber(bbu->m_szdesignCapacity, sizeof bbu->m_szdesignCapacity, d.designCapacity);
}

void qzDecodeBbuProperties(const void* data, U32 len, CBBU* bbu)
{
    const VX_BBU_PROPERTIES p = qzRecordOf<VX_BBU_PROPERTIES>(data, len);
    bbu->m_nnextLearnTime = (int)p.nextLearnTime;
    bbu->m_nautoLearnPeriod = (int)p.autoLearnPeriod;
}

void qzDecodeBbuFru(const void* data, U32 len, CBBU* bbu)
{
    const VX_MFC_MFG_2 fru = qzRecordOf<VX_MFC_MFG_2>(data, len);
    qzCopyText(bbu->m_szBbuFRU, sizeof bbu->m_szBbuFRU, fru.batteryFRU, sizeof fru.batteryFRU);
}

// Gives exactly 1 or 0 from the hardware-present flag. The collector asks this when the battery
// itself did not answer its status command.
int qzCtrlInfoHasBattery(const void* data, U32 len)
{
    return qzRecordOf<VX_CTRL_INFO>(data, len).hwPresent.bbu ? 1 : 0;
}

// ---- the collector ------------------------------------------------------------------
namespace {

// Sends one battery command into `rec` and decodes a successful answer.
template <class R>
U32 readInto(CBBU* bbu, U32 ctrlId, KV_COMMAND command, void (*decode)(const void*, U32, CBBU*))
{
    // Left uninitialised: it is decoded after a successful send and otherwise discarded, so a
    // failed command leaves the object's fields as they were.
    R rec;
    QzCommand c(command, ctrlId, &rec, sizeof rec);
    U32 st = c.send();
    if (st == 0)
        decode(&rec, sizeof rec, bbu);
    return st;
}

int collectBBUInfo()
{
    time_t unset = 0;
    __atomic_compare_exchange_n(&gStartTime, &unset, time(nullptr), false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    qzRun().rebuild(gCBBUHolder);

    U32 st = 0;
    qzForEachSupportedController([&](U32 i, U32 ctrlId) {
        VX_BBU_STATUS status;
        QzCommand c(KV_GET_BBU_STATUS, ctrlId, &status, sizeof status);
        st = c.send();
        if (st == 0) {
            CBBU* bbu = new CBBU();
            bbu->m_nAdapterID = (int)GetCtrlIndex(ctrlId);
            bbu->m_nbbuID = (int)i;
            qzDecodeBbuStatus(&status, sizeof status, bbu);
            st = readInto<VX_BBU_CAPACITY_INFO>(bbu, ctrlId, KV_GET_BBU_CAPACITY_INFO, qzDecodeBbuCapacity);
            st = readInto<VX_BBU_DESIGN_INFO>(bbu, ctrlId, KV_GET_BBU_DESIGN_INFO, qzDecodeBbuDesign);
            st = readInto<VX_BBU_PROPERTIES>(bbu, ctrlId, KV_GET_BBU_PROPERTIES, qzDecodeBbuProperties);
            VX_MFC_MFG_2 fru;
            st = qzSendDcmd(ctrlId, VX_DCMD_MFC_MFG_2_READ, &fru, sizeof fru);
            if (st == 0)
                qzDecodeBbuFru(&fru, sizeof fru, bbu);
            qzRun().insert(gCBBUHolder, bbu);
            return;
        }

        // No battery status: a placeholder when a battery is said to be fitted.
        VX_CTRL_INFO info;
        QzCommand ci(KV_GET_CTRL_INFO, ctrlId, &info, sizeof info);
        st = ci.send();
        if (st == 0 && qzCtrlInfoHasBattery(&info, sizeof info))
            qzRun().insert(gCBBUHolder, new CBBU());
        else if (st == 0)
            qzRun().expectedFailure();  // no battery fitted: no status to read
    });
    return (int)st;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetBBUInfo() { return qzCollect(QZ_COLLECTOR_BBU, collectBBUInfo); }
