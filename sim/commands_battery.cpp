// Commands of the battery concern: the battery's four records and its FRU
// record, which the direct firmware command reads.
#include "core.h"

namespace kvsim {

// Status of every battery command when the controller has no battery.
#define KVSIM_ST_NO_BATTERY KVSIM_ST_INVALID_DEVICE

namespace {

// Answers battery queries from the controller's BatteryModel, which parseBattery fills from the
// fixture and marks as present. addBatteryCommands binds four opcodes to instances of getRecord,
// whose Member argument picks the record at compile time, and the FRU opcode to fruRead. Both
// handlers test the present flag first, so a controller without a battery returns the no-battery
// status and no data.
template <class R, R BatteryModel::*Member>
U32 getRecord(Request& r)
{
    if (!r.ctrl->battery.present)
        return KVSIM_ST_NO_BATTERY;
    r.writeRecord(r.ctrl->battery.*Member);
    return KVSIM_ST_OK;
}

// VX_DCMD_MFC_MFG_2_READ through KV_DCMD_PASSTHRU: the FRU record into the
// input's result buffer, at most `len` bytes.
U32 fruRead(Request& r, const KV_DCMD_INPUT_T&, U8* out, U32 len)
{
    if (!r.ctrl->battery.present)
        return KVSIM_ST_NO_BATTERY;
    const VX_MFC_MFG_2& f = r.ctrl->battery.fru;
    // The shorter of the two sizes wins: a len of 4 gets the first 4 bytes of the record, and a
    // len above the record size leaves the rest of out untouched. A shortened copy still returns
    // KVSIM_ST_OK.
    memcpy(out, &f, len < sizeof f ? len : sizeof f);
    return KVSIM_ST_OK;
}

}  // namespace

void addBatteryCommands(HandlerTable& t)
{
    t[KV_GET_BBU_STATUS] = getRecord<VX_BBU_STATUS, &BatteryModel::status>;
    t[KV_GET_BBU_CAPACITY_INFO] = getRecord<VX_BBU_CAPACITY_INFO, &BatteryModel::capacity>;
    t[KV_GET_BBU_DESIGN_INFO] = getRecord<VX_BBU_DESIGN_INFO, &BatteryModel::design>;
    t[KV_GET_BBU_PROPERTIES] = getRecord<VX_BBU_PROPERTIES, &BatteryModel::properties>;
    // The FRU read goes into the direct commands' own table, as its handler takes the passthrough
    // input and a result buffer instead of writing a record to the request.
    dcmdTable()[VX_DCMD_MFC_MFG_2_READ] = fruRead;
}

// "battery": {"status": {...}, "capacity": {...}, "design": {...},
// "properties": {...}, "fru": {...}} with the records' fields by name. A
// controller without the key has no battery.
void parseBattery(Obj& controller, Controller& c)
{
    BatteryModel& b = c.battery;
    controller.optObj("battery", [&](Obj& o) {
        // Set as soon as the key is found, so an empty "battery" object still counts as a battery,
        // and its records keep the values they had before parsing.
        b.present = true;
        o.optObj("status", [&](Obj& s) {
            VX_BBU_STATUS& st = b.status;
            s.num("batteryType", st.batteryType);
            s.numAt("voltage", &st.voltage, 2);
            s.numAt("current", &st.current, 2);
            s.numAt("temperature", &st.temperature, 2);
            // Each pair is a flag's name and its bit number: packMissing and chargeActive together
            // give 0x1 + 0x8 = 0x9.
            s.bits("fwStatus", &st.fwStatus, 4,
                   {{"packMissing", 0}, {"voltageLow", 1}, {"temperatureHigh", 2}, {"chargeActive", 3},
                    {"dischargeActive", 4}, {"learnCycleRequested", 5}, {"learnCycleActive", 6},
                    {"learnCycleFailed", 7}, {"learnCycleTimeout", 8}, {"i2cErrorsDetected", 9}});
            // The detail as battery type 1 or 2 lays it out.
            s.optObj("detail", [&](Obj& d) {
                d.numAt("gasGuageStatus", &st.detail.bbu.gasGuageStatus, 2);
                d.numAt("relativeStateOfCharge", &st.detail.bbu.relativeStateOfCharge, 2);
                // This choice depends on batteryType, so that field has to be read before the
                // detail. Any type other than VX_BBU_TYPE_IBBU takes the else branch.
                if (st.batteryType == VX_BBU_TYPE_IBBU) {
                    d.numAt("chargingCurrent", &st.detail.ibbu.chargingCurrent, 2);
                    d.numAt("absoluteStateOfCharge", &st.detail.ibbu.absoluteStateOfCharge, 2);
                    d.numAt("maxError", &st.detail.ibbu.maxError, 2);
                } else {
                    d.numAt("chargerStatus", &st.detail.bbu.chargerStatus, 2);
                    d.numAt("remainingCapacity", &st.detail.bbu.remainingCapacity, 2);
                    d.numAt("fullChargeCapacity", &st.detail.bbu.fullChargeCapacity, 2);
                    d.num("isSOHGood", st.detail.bbu.isSOHGood);
                    d.num("autoLearnModeSupport", st.detail.bbu.autoLearnModeSupport);
                }
            });
        });
        o.optObj("capacity", [&](Obj& s) {
            VX_BBU_CAPACITY_INFO& k = b.capacity;
            s.numAt("relativeStateOfCharge", &k.relativeStateOfCharge, 2);
            s.numAt("absoluteStateOfCharge", &k.absoluteStateOfCharge, 2);
            s.numAt("remainingCapacity", &k.remainingCapacity, 2);
            s.numAt("fullChargeCapacity", &k.fullChargeCapacity, 2);
            s.numAt("runTimeToEmpty", &k.runTimeToEmpty, 2);
            s.numAt("averageTimeToEmpty", &k.averageTimeToEmpty, 2);
            s.numAt("averageTimeToFull", &k.averageTimeToFull, 2);
            s.numAt("cycleCount", &k.cycleCount, 2);
            s.numAt("maxError", &k.maxError, 2);
            s.numAt("remainingCapacityAlarm", &k.remainingCapacityAlarm, 2);
            // The key repeats the field's spelling, so a fixture has to write "reminingTimeAlarm"
            // exactly like this.
            s.numAt("reminingTimeAlarm", &k.reminingTimeAlarm, 2);
        });
        o.optObj("design", [&](Obj& s) {
            VX_BBU_DESIGN_INFO& d = b.design;
            s.numAt("mfgDate", &d.mfgDate, 4);
            s.numAt("designCapacity", &d.designCapacity, 2);
            s.numAt("designVoltage", &d.designVoltage, 2);
            s.numAt("specificationInfo", &d.specificationInfo, 2);
            s.numAt("serialNumber", &d.serialNumber, 2);
            s.numAt("packStatConfiguration", &d.packStatConfiguration, 2);
            s.text("mfgName", d.mfgName, sizeof d.mfgName);
            s.text("deviceName", d.deviceName, sizeof d.deviceName);
            // The cast only adapts the pointer type; the size still comes from the field itself.
            s.text("deviceChemistry", (char*)d.deviceChemistry, sizeof d.deviceChemistry);
        });
        o.optObj("properties", [&](Obj& s) {
            VX_BBU_PROPERTIES& p = b.properties;
            s.numAt("autoLearnPeriod", &p.autoLearnPeriod, 4);
            s.numAt("nextLearnTime", &p.nextLearnTime, 4);
            s.num("learnDelayInterval", p.learnDelayInterval);
            s.num("autoLearnMode", p.autoLearnMode);
        });
        o.optObj("fru", [&](Obj& s) {
            s.text("batteryFRU", b.fru.batteryFRU, sizeof b.fru.batteryFRU);
            std::vector<U8> resv;
            if (s.bytes("resv1", resv)) {
                // The length must match exactly, because the copy below uses the fixture's length:
                // a longer list would write past resv1 and a shorter one would leave its tail
                // unset. The message spells out the 8, so it has to change along with the field.
                if (resv.size() != sizeof b.fru.resv1)
                    throw FixtureError(s.field("resv1") + ": expected 8 bytes");
                memcpy(b.fru.resv1, resv.data(), resv.size());
            }
        });
    });
}

}  // namespace kvsim
