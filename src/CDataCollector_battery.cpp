// Battery collector: one battery object per supported controller whose
// battery answers, or a placeholder when only the controller information
// says a battery is fitted.
#include <time.h>

#include "CBBU.h"
#include "CDataCollector.h"
#include "QzCollection.h"
#include "QzText.h"
#include "kovanaqz/vx.h"
#include "sasObjects.h"

namespace {

// Words of the firmware status flags in the order they are written; the
// learn-cycle timeout word follows the I2C error word.
const struct {
    U32 bit;
    const char* word;
} kStatusWords[] = {
    {0, "packMissing "},       {1, "voltageLow "},        {2, "temperatureHigh "}, {3, "chargeActive"},
    {4, "dischargeActive"},    {5, "learnCycleRequested"}, {6, "learnCycleActive"}, {7, "learnCycleFailed"},
    {9, "i2cErrorsDetected"}, {8, "learnCycleTimeout"},
};

// Words that no longer fit whole are left out from there on; no flag set
// gives "N/A".
void buildStatusText(U32 fwStatus, char* out, size_t width)
{
    QzText t(out, width);
    for (const auto& w : kStatusWords) {
        if (!(fwStatus & (1u << w.bit)))
            continue;
        if (!t.appendWhole(w.word))
            break;
    }
    if (t.length() == 0)
        t.append("N/A");
}

void formatNumber(char* field, size_t width, unsigned value)
{
    QzText t(field, width);
    t.appendf("%d", (int)value);
}

void fillFromStatus(CBBU* bbu, const VX_BBU_STATUS& st)
{
    bbu->m_nbatteryType = st.batteryType;
    bbu->m_nvoltage = st.voltage;
    bbu->m_ntemperature = st.temperature;
    bbu->m_nCurrent = st.current;
    buildStatusText(st.fwStatus.w, bbu->m_szfirmwareStatus, sizeof bbu->m_szfirmwareStatus);
    if (st.batteryType == VX_BBU_TYPE_IBBU) {
        bbu->m_nGasGaugeStatus = st.detail.ibbu.gasGuageStatus;
    } else if (st.batteryType == VX_BBU_TYPE_BBU) {
        bbu->m_nGasGaugeStatus = st.detail.bbu.gasGuageStatus;
        bbu->m_nchargerStatus = st.detail.bbu.chargerStatus;
    }
}

U32 readCapacity(CBBU* bbu, U32 ctrlId)
{
    VX_BBU_CAPACITY_INFO cap;
    QzCommand c(KV_GET_BBU_CAPACITY_INFO, ctrlId, &cap, sizeof cap);
    U32 st = c.send();
    if (st == 0) {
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
    return st;
}

U32 readDesign(CBBU* bbu, U32 ctrlId)
{
    VX_BBU_DESIGN_INFO d;
    QzCommand c(KV_GET_BBU_DESIGN_INFO, ctrlId, &d, sizeof d);
    U32 st = c.send();
    if (st == 0) {
        formatNumber(bbu->m_szserialNumber, sizeof bbu->m_szserialNumber, d.serialNumber);
        // The record's names need not be terminated inside their fields.
        qzCopyText(bbu->m_szmfgName, sizeof bbu->m_szmfgName, d.mfgName, sizeof d.mfgName);
        qzCopyText(bbu->m_szdeviceName, sizeof bbu->m_szdeviceName, d.deviceName, sizeof d.deviceName);
        formatNumber(bbu->m_szdesignVoltage, sizeof bbu->m_szdesignVoltage, d.designVoltage);
        formatNumber(bbu->m_szdesignCapacity, sizeof bbu->m_szdesignCapacity, d.designCapacity);
    }
    return st;
}

U32 readProperties(CBBU* bbu, U32 ctrlId)
{
    VX_BBU_PROPERTIES p;
    QzCommand c(KV_GET_BBU_PROPERTIES, ctrlId, &p, sizeof p);
    U32 st = c.send();
    if (st == 0) {
        bbu->m_nnextLearnTime = (int)p.nextLearnTime;
        bbu->m_nautoLearnPeriod = (int)p.autoLearnPeriod;
    }
    return st;
}

U32 readFRU(CBBU* bbu, U32 ctrlId)
{
    VX_MFC_MFG_2 fru;
    memset(&fru, 0, sizeof fru);
    KV_DCMD_INPUT_T in;
    QzCommand c(KV_DCMD_PASSTHRU, ctrlId, &in, sizeof in);
    in.dataTransferLength = sizeof fru;
    in.opCode = VX_DCMD_MFC_MFG_2_READ;
    in.controlCode = 0;
    in.flags = 2;
    in.pData = &fru;
    U32 st = c.send();
    if (st == 0)
        qzCopyText(bbu->m_szBbuFRU, sizeof bbu->m_szBbuFRU, fru.batteryFRU, sizeof fru.batteryFRU);
    return st;
}

}  // namespace

namespace {

int collectBBUInfo()
{
    time_t unset = 0;
    __atomic_compare_exchange_n(&gStartTime, &unset, time(nullptr), false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    qzRun().rebuild(gCBBUHolder);

    U32 st = 0;
    for (U32 i = 0; i < gCtrlList.count && i < QZ_MAX_CTRL; i++) {
        int supported = -1;
        supported = qzRun().adapterSupported((int)i);
        if (supported == 0)
            continue;
        U32 ctrlId = gCtrlList.ctrlId[i];

        VX_BBU_STATUS status;
        QzCommand c(KV_GET_BBU_STATUS, ctrlId, &status, sizeof status);
        st = c.send();
        if (st == 0) {
            CBBU* bbu = new CBBU();
            bbu->m_nAdapterID = (int)GetCtrlIndex(ctrlId);
            bbu->m_nbbuID = (int)i;
            fillFromStatus(bbu, status);
            st = readCapacity(bbu, ctrlId);
            st = readDesign(bbu, ctrlId);
            st = readProperties(bbu, ctrlId);
            st = readFRU(bbu, ctrlId);
            qzRun().insert(gCBBUHolder, bbu);
            continue;
        }

        // No battery status: a placeholder when a battery is said to be fitted.
        VX_CTRL_INFO info;
        QzCommand ci(KV_GET_CTRL_INFO, ctrlId, &info, sizeof info);
        st = ci.send();
        if (st == 0 && info.hwPresent.bbu)
            qzRun().insert(gCBBUHolder, new CBBU());
    }
    return (int)st;
}

}  // namespace

// Builds in the thread's collection run, or publishes a run of its own.
int GetBBUInfo() { return qzCollect(collectBBUInfo); }
