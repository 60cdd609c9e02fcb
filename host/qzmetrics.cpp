// Prometheus metrics of the plug-in's holders. One table below says, holder
// by holder, which attributes become which series; the page, the text file
// and the README table all follow it. The page is written by our own
// writer (prometheus-cpp's serializer streams label values a character at
// a time, several times too slow for a large host); prometheus-cpp counts
// the traps, and libmicrohttpd serves the page (qzhttp.cpp).
#include "qzmetrics.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <iterator>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/metric_type.h>
#include <prometheus/registry.h>

#include "CBaseHolder.h"
#include "QzCatalog.h"
#include "qzhttp.h"
#include "QzStorageLibraries.h"
#include "qznowait.h"

namespace {

using prometheus::MetricType;

constexpr double kMiB = 1048576.0;

// How a value is read.
enum class Src {
    Int,         // integer attribute; -1 is "not reported"
    U32,         // integer attribute holding 32 unsigned bits; -1 (all ones) is "not reported"
    Float,       // float attribute; -1.0 is "not reported"
    TextInt,     // text attribute holding a decimal number; anything else is "not reported"
    TextPrefix,  // 1 when the text starts with `one`, 0 when with `zero`, else "not reported"
};

struct Num {
    const char* metric;
    MetricType type;
    Src src;
    const char* attr;
    double scale;
    double offset;
    const char* help;
    const char* one = nullptr;
    const char* zero = nullptr;
};

// How an identifying label is found.
enum class Id {
    Int,        // the integer attribute itself
    Enclosure,  // the device id of the enclosure whose running number the attribute holds
    Ordinal,    // position among the objects with the same labels so far
};

struct IdLabel {
    const char* label;
    Id kind;
    const char* attr;
};

struct InfoLabel {
    const char* label;
    const char* attr;
    bool isInt;
};

// A state attribute whose values have names: the code as a gauge, and one
// 0/1 series per name (value = position in `names`).
struct StateSet {
    const char* codeMetric;
    const char* metric;
    const char* label;
    const char* attr;
    std::vector<const char*> names;
    const char* codeHelp;
    const char* setHelp;
};

// A text of words, each naming a set flag, written in a fixed order.
struct FlagWords {
    const char* metric;
    const char* label;
    const char* attr;
    std::vector<const char*> words;
    const char* help;
};

struct HolderSeries {
    const char* holder;
    std::vector<IdLabel> ids;
    const char* infoMetric;
    const char* infoHelp;
    std::vector<InfoLabel> info;
    std::vector<Num> nums;
    std::vector<StateSet> states;
    std::vector<FlagWords> flags;
    int maxObjects;                 // 0: every object
    const char* unidentifiedMetric; // objects without identity are counted here
    const char* unidentifiedHelp;
    bool recordsEnclosures;         // remember running number -> device id
};

const MetricType G = MetricType::Gauge;
const MetricType C = MetricType::Counter;

const std::vector<HolderSeries>& holderSeries()
{
    static const std::vector<HolderSeries> s = {
        {QZ_HOLDER_NAME(CServerInfo), {}, "qz_host_info", "The host the plug-in runs on.",
         {{"hostname", QZ_ATTR_NAME(CServerInfo, m_szHostName), false},
          {"os", QZ_ATTR_NAME(CServerInfo, m_szHostOSInfo), false},
          {"storage_library_version", QZ_ATTR_NAME(CServerInfo, m_szKovanaVersion), false}},
         {}, {}, {}, 1, nullptr, nullptr, false},
        {QZ_HOLDER_NAME(CVersionInfo), {}, "qz_agent_module_info", "The agent module the plug-in was started for.",
         {{"module", QZ_ATTR_NAME(CVersionInfo, m_szAgentModuleName), false},
          {"version", QZ_ATTR_NAME(CVersionInfo, m_szAgentModuleVersion), false},
          {"mib_version", QZ_ATTR_NAME(CVersionInfo, m_szMibVersion), false},
          {"release_date", QZ_ATTR_NAME(CVersionInfo, m_szReleaseDate), false}},
         {}, {}, {}, 1, nullptr, nullptr, false},
        {QZ_HOLDER_NAME(CAdapter), {{"controller", Id::Int, QZ_ATTR_NAME(CAdapter, m_nAdapterID)}},
         "qz_controller_info", "A RAID controller.",
         {{"product", QZ_ATTR_NAME(CAdapter, m_szProductName), false},
          {"serial", QZ_ATTR_NAME(CAdapter, m_szSerialNo), false},
          {"firmware", QZ_ATTR_NAME(CAdapter, m_szFirmwareVersion), false},
          {"bios", QZ_ATTR_NAME(CAdapter, m_szBIOSVersion), false},
          {"driver", QZ_ATTR_NAME(CAdapter, m_szDriverVersion), false},
          {"expander", QZ_ATTR_NAME(CAdapter, m_szExpanderVersion), false},
          {"pci_vendor", QZ_ATTR_NAME(CAdapter, m_szVendorId), false},
          {"pci_device", QZ_ATTR_NAME(CAdapter, m_szDevId), false},
          {"pci_subvendor", QZ_ATTR_NAME(CAdapter, m_szSubVendorID), false},
          {"pci_subdevice", QZ_ATTR_NAME(CAdapter, m_szSubDevID), false},
          {"revision", QZ_ATTR_NAME(CAdapter, m_szRevisionIdentifier), false}},
         {
             {"qz_controller_virtual_drives", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nVdPresentCount), 1, 0,
              "Virtual drives present."},
             {"qz_controller_virtual_drives_degraded", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nVdDegradedCount), 1, 0,
              "Virtual drives degraded."},
             {"qz_controller_virtual_drives_offline", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nVdOfflineCount), 1, 0,
              "Virtual drives offline."},
             {"qz_controller_physical_devices", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nPdPresentCount), 1, 0,
              "Physical devices present."},
             {"qz_controller_disks", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nPdDiskPresentCount), 1, 0,
              "Disks present."},
             {"qz_controller_disks_predictive_failure", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nPdDiskPredFailureCount),
              1, 0, "Disks with a predictive failure."},
             {"qz_controller_disks_failed", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nPdDiskFailedCount), 1, 0,
              "Disks failed."},
             {"qz_controller_rebuild_rate_ratio", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nRebuildRate), 0.01, 0,
              "Rebuild rate."},
             {"qz_controller_patrol_read_rate_ratio", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nPatrolReadRate), 0.01, 0,
              "Patrol read rate."},
             {"qz_controller_background_init_rate_ratio", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nBgiRate), 0.01, 0,
              "Background initialisation rate."},
             {"qz_controller_check_consistency_rate_ratio", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nCcRate), 0.01, 0,
              "Consistency check rate."},
             {"qz_controller_reconstruction_rate_ratio", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nReconstructionRate),
              0.01, 0, "Reconstruction rate."},
             {"qz_controller_alarm_enabled", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nAlarmState), 1, 0,
              "1 when the alarm is enabled."},
             {"qz_controller_predictive_failure_poll_interval_seconds", G, Src::Int,
              QZ_ATTR_NAME(CAdapter, m_nPredFailPollInterval), 1, 0, "Interval of the predictive failure poll."},
             {"qz_controller_cache_flush_interval_seconds", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nCacheFlushInteval),
              1, 0, "Interval of the cache flush."},
             {"qz_controller_spinup_delay_seconds", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nSpinupDelay), 1, 0,
              "Delay between drive spin-ups."},
             {"qz_controller_spinup_drives", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nSpinupDriveCount), 1, 0,
              "Drives spun up at once."},
             {"qz_controller_cache_pinned", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nCacheIsPinned), 1, 0,
              "1 when the cache is pinned."},
             {"qz_controller_bios_not_detected", G, Src::Int, QZ_ATTR_NAME(CAdapter, m_nBIOSNotDetected), 1, 0,
              "1 when the controller BIOS was not detected."},
         },
         {}, {}, 0, nullptr, nullptr, false},
        {QZ_HOLDER_NAME(CBBU), {{"controller", Id::Int, QZ_ATTR_NAME(CBBU, m_nAdapterID)}}, "qz_battery_info",
         "A battery backup unit.",
         {{"manufacturer", QZ_ATTR_NAME(CBBU, m_szmfgName), false},
          {"device", QZ_ATTR_NAME(CBBU, m_szdeviceName), false},
          {"serial", QZ_ATTR_NAME(CBBU, m_szserialNumber), false}, {"fru", QZ_ATTR_NAME(CBBU, m_szBbuFRU), false}},
         {
             {"qz_battery_type", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nbatteryType), 1, 0, "Battery type code."},
             {"qz_battery_voltage_volts", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nvoltage), 0.001, 0, "Battery voltage."},
             {"qz_battery_current_amperes", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nCurrent), 0.001, 0, "Battery current."},
             {"qz_battery_temperature_celsius", G, Src::Int, QZ_ATTR_NAME(CBBU, m_ntemperature), 1, 0,
              "Battery temperature."},
             {"qz_battery_relative_charge_ratio", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nrelStateOfCharge), 0.01, 0,
              "Relative state of charge."},
             {"qz_battery_absolute_charge_ratio", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nabsStateOfCharge), 0.01, 0,
              "Absolute state of charge."},
             {"qz_battery_remaining_capacity_coulombs", G, Src::Int, QZ_ATTR_NAME(CBBU, m_ncapacityRemain), 3.6, 0,
              "Remaining capacity."},
             {"qz_battery_full_charge_capacity_coulombs", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nfullChargeCapacity), 3.6,
              0, "Full charge capacity."},
             {"qz_battery_design_capacity_coulombs", G, Src::TextInt, QZ_ATTR_NAME(CBBU, m_szdesignCapacity), 3.6, 0,
              "Design capacity."},
             {"qz_battery_design_voltage_volts", G, Src::TextInt, QZ_ATTR_NAME(CBBU, m_szdesignVoltage), 0.001, 0,
              "Design voltage."},
             {"qz_battery_charge_cycles_total", C, Src::Int, QZ_ATTR_NAME(CBBU, m_ncycleCount), 1, 0, "Charge cycles."},
             {"qz_battery_auto_learn_period_seconds", G, Src::U32, QZ_ATTR_NAME(CBBU, m_nautoLearnPeriod), 1, 0,
              "Period of the automatic learn cycle."},
             {"qz_battery_charger_status", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nchargerStatus), 1, 0,
              "Charger status code."},
             {"qz_battery_gas_status", G, Src::Int, QZ_ATTR_NAME(CBBU, m_nGasGaugeStatus), 1, 0,
              "Status word of the battery's charge meter."},
         },
         {},
         {{"qz_battery_firmware_status", "flag", QZ_ATTR_NAME(CBBU, m_szfirmwareStatus),
           {std::begin(kQzBatteryFlagWords), std::end(kQzBatteryFlagWords)},
           "1 for each firmware status flag that is set."}},
         0, "qz_batteries_unreadable",
         "Batteries that the controller reports fitted but whose status could not be read.", false},
        {QZ_HOLDER_NAME(CDevice),
         {{"controller", Id::Int, QZ_ATTR_NAME(CDevice, m_nadpID)},
          {"device_id", Id::Int, QZ_ATTR_NAME(CDevice, m_nphysDevID)}},
         "qz_physical_drive_info", "A physical drive.",
         {{"enclosure", QZ_ATTR_NAME(CDevice, m_nenclDeviceId), true},
          {"slot", QZ_ATTR_NAME(CDevice, m_nslotNumber), true}, {"vendor", QZ_ATTR_NAME(CDevice, m_szVendorID), false},
          {"product", QZ_ATTR_NAME(CDevice, m_szProductID), false},
          {"sas_address", QZ_ATTR_NAME(CDevice, m_szsasAddr), false}},
         {
             {"qz_physical_drive_state", G, Src::Int, QZ_ATTR_NAME(CDevice, m_npdState), 1, 0,
              "Firmware state code of the drive."},
             {"qz_physical_drive_media_errors_total", C, Src::U32, QZ_ATTR_NAME(CDevice, m_nmediaErrCount), 1, 0,
              "Media errors."},
             {"qz_physical_drive_other_errors_total", C, Src::U32, QZ_ATTR_NAME(CDevice, m_notherErrCount), 1, 0,
              "Other errors."},
             {"qz_physical_drive_predictive_failures_total", C, Src::U32, QZ_ATTR_NAME(CDevice, m_npredFailCount), 1, 0,
              "Predictive failures."},
             {"qz_physical_drive_size_bytes", G, Src::U32, QZ_ATTR_NAME(CDevice, m_ncoercedSize), kMiB, 0,
              "Coerced size."},
             {"qz_physical_drive_raw_size_bytes", G, Src::U32, QZ_ATTR_NAME(CDevice, m_nrawSize), kMiB, 0, "Raw size."},
             {"qz_physical_drive_operation_progress_ratio", G, Src::Float, QZ_ATTR_NAME(CDevice, m_nOperationProgress),
              0.01, 0, "Progress of the operation running on the drive."},
             {"qz_physical_drive_media_type", G, Src::Int, QZ_ATTR_NAME(CDevice, m_nmediatype), 1, 0,
              "Media type code."},
             {"qz_physical_drive_power_state", G, Src::Int, QZ_ATTR_NAME(CDevice, m_npowerState), 1, 0,
              "Power state code."},
             {"qz_physical_drive_foreign", G, Src::Int, QZ_ATTR_NAME(CDevice, m_nForeign), 1, 0,
              "1 when the drive is foreign."},
             {"qz_physical_drive_locked", G, Src::Int, QZ_ATTR_NAME(CDevice, m_nLocked), 1, 0,
              "1 when the drive is locked."},
         },
         {{"qz_physical_drive_operation_type", "qz_physical_drive_operation", "operation",
           QZ_ATTR_NAME(CDevice, m_nOperationType),
           {"none", "Rebuild", "Patrol Read", "Clear", "CopyBack"}, "Code of the operation running on the drive.",
           "1 for the operation running on the drive."}},
         {}, 0, nullptr, nullptr, false},
        {QZ_HOLDER_NAME(CVirtualDev),
         {{"controller", Id::Int, QZ_ATTR_NAME(CVirtualDev, m_nAdapterID)},
          {"target_id", Id::Int, QZ_ATTR_NAME(CVirtualDev, m_ntargetId)}},
         "qz_virtual_drive_info", "A virtual drive.",
         {{"name", QZ_ATTR_NAME(CVirtualDev, m_szname), false},
          {"default_cache_policy", QZ_ATTR_NAME(CVirtualDev, m_szDefaultCachePolicy), false}},
         {
             {"qz_virtual_drive_state", G, Src::Int, QZ_ATTR_NAME(CVirtualDev, m_nstate), 1, 0,
              "Firmware state code of the virtual drive."},
             {"qz_virtual_drive_size_bytes", G, Src::U32, QZ_ATTR_NAME(CVirtualDev, m_nsize), kMiB, 0, "Size."},
             {"qz_virtual_drive_raid_level", G, Src::Int, QZ_ATTR_NAME(CVirtualDev, m_nprl), 1, 0,
              "Primary RAID level."},
             {"qz_virtual_drive_drives", G, Src::Int, QZ_ATTR_NAME(CVirtualDev, m_nnumDrives), 1, 0,
              "Drives per span."},
             {"qz_virtual_drive_span_depth", G, Src::Int, QZ_ATTR_NAME(CVirtualDev, m_nspanDepth), 1, 0, "Spans."},
             {"qz_virtual_drive_disk_cache_policy", G, Src::Int, QZ_ATTR_NAME(CVirtualDev, m_ndiskCachePolicy), 1, 0,
              "Disk cache policy code."},
             {"qz_virtual_drive_bad_blocks", G, Src::Int, QZ_ATTR_NAME(CVirtualDev, m_nbadBlocksExist), 1, 0,
              "1 when bad blocks exist."},
             {"qz_virtual_drive_cache_write_back", G, Src::TextPrefix,
              QZ_ATTR_NAME(CVirtualDev, m_szCurrentCachePolicy), 1, 0,
              "1 when the current cache policy writes back, 0 when it writes through.", "WriteBack,",
              "WriteThrough,"},
             {"qz_virtual_drive_operation_progress_ratio", G, Src::Float,
              QZ_ATTR_NAME(CVirtualDev, m_nOperationProgress), 0.01, 0,
              "Progress of the operation running on the virtual drive."},
         },
         {{"qz_virtual_drive_operation_type", "qz_virtual_drive_operation", "operation",
           QZ_ATTR_NAME(CVirtualDev, m_nOperationType),
           {"none", "CheckConsistency", "Background Init", "Foreground Init", "CE/RLM"},
           "Code of the operation running on the virtual drive.", "1 for the operation running on the virtual drive."}},
         {}, 0, nullptr, nullptr, false},
        {QZ_HOLDER_NAME(CArrayInfo),
         {{"controller", Id::Int, QZ_ATTR_NAME(CArrayInfo, m_nAdapterID)},
          {"array", Id::Int, QZ_ATTR_NAME(CArrayInfo, m_nArrayRef)}},
         "qz_array_info", "An array and its member drives.", {{"drives", QZ_ATTR_NAME(CArrayInfo, m_szPDList), false}},
         {
             {"qz_array_size_bytes", G, Src::U32, QZ_ATTR_NAME(CArrayInfo, m_nSize), kMiB, 0, "Size."},
             {"qz_array_drives", G, Src::Int, QZ_ATTR_NAME(CArrayInfo, m_nNumDrives), 1, 0, "Member drives."},
         },
         {}, {}, 0, nullptr, nullptr, false},
        {QZ_HOLDER_NAME(CSpareInfo),
         {{"controller", Id::Int, QZ_ATTR_NAME(CSpareInfo, m_nAdpID)},
          {"device_id", Id::Int, QZ_ATTR_NAME(CSpareInfo, m_nDeviceId)}},
         "qz_spare_info", "A hot spare.",
         {{"type", QZ_ATTR_NAME(CSpareInfo, m_szSpareType), false},
          {"arrays", QZ_ATTR_NAME(CSpareInfo, m_szArrayRef), false}},
         {}, {}, {}, 0, nullptr, nullptr, false},
        {QZ_HOLDER_NAME(CEnclosureInfo),
         {{"controller", Id::Int, QZ_ATTR_NAME(CEnclosureInfo, m_nAdpID)},
          {"enclosure", Id::Int, QZ_ATTR_NAME(CEnclosureInfo, m_ndeviceId)}},
         "qz_enclosure_info", "An enclosure.", {{"index", QZ_ATTR_NAME(CEnclosureInfo, m_nencloserIndex), true}},
         {
             {"qz_enclosure_fault", G, Src::Int, QZ_ATTR_NAME(CEnclosureInfo, m_nisFault), 1, 0,
              "1 when the enclosure reports a fault."},
             {"qz_enclosure_slots", G, Src::Int, QZ_ATTR_NAME(CEnclosureInfo, m_nslotCount), 1, 0, "Slots."},
             {"qz_enclosure_drives", G, Src::Int, QZ_ATTR_NAME(CEnclosureInfo, m_npdCount), 1, 0, "Drives."},
         },
         {}, {}, 0, nullptr, nullptr, true},
    };
    return s;
}

// The six element holders share their identity: controller, enclosure
// device id, position of the element in its enclosure.
struct ElementSpec {
    const char* holder;
    std::vector<Num> nums;
};

const std::vector<ElementSpec>& elementSpecs()
{
    static const std::vector<ElementSpec> s = {
        {QZ_HOLDER_NAME(CEncSlotInfo),
         {{"qz_enclosure_slot_status", G, Src::Int, QZ_ATTR_NAME(CEncSlotInfo, m_nSlotStatus), 1, 0,
           "Slot status code (library code + 1)."}}},
        {QZ_HOLDER_NAME(CEncPSInfo),
         {{"qz_enclosure_power_supply_status", G, Src::Int, QZ_ATTR_NAME(CEncPSInfo, m_nPSStatus), 1, 0,
           "Power supply status code (library code + 1)."}}},
        {QZ_HOLDER_NAME(CEncFanInfo),
         {{"qz_enclosure_fan_status", G, Src::Int, QZ_ATTR_NAME(CEncFanInfo, m_nfanStatus), 1, 0,
           "Fan status code (library code + 1)."}}},
        {QZ_HOLDER_NAME(CEncTSInfo),
         {{"qz_enclosure_temperature_sensor_status", G, Src::Int, QZ_ATTR_NAME(CEncTSInfo, m_nTSStatus), 1, 0,
           "Temperature sensor status code (library code + 1)."},
          {"qz_enclosure_temperature_celsius", G, Src::Int, QZ_ATTR_NAME(CEncTSInfo, m_nTemp), 1, -20,
           "Temperature of the sensor (the enclosure reports degrees + 20)."}}},
        {QZ_HOLDER_NAME(CEncAlarmInfo),
         {{"qz_enclosure_alarm_status", G, Src::Int, QZ_ATTR_NAME(CEncAlarmInfo, m_nAlarmStatus), 1, 0,
           "Alarm status code (library code + 1)."}}},
        {QZ_HOLDER_NAME(CEncSIMInfo),
         {{"qz_enclosure_sim_status", G, Src::Int, QZ_ATTR_NAME(CEncSIMInfo, m_nSIMStatus), 1, 0,
           "SIM status code (library code + 1)."}}},
    };
    return s;
}

// Every element class names its controller and enclosure alike.
#define QZ_ELEMENTS_HAVE(n)                                                                      \
    static_assert(sizeof QzAttrIndex_CEncPSInfo::n && sizeof QzAttrIndex_CEncFanInfo::n &&       \
                      sizeof QzAttrIndex_CEncTSInfo::n && sizeof QzAttrIndex_CEncAlarmInfo::n && \
                      sizeof QzAttrIndex_CEncSIMInfo::n,                                         \
                  #n " in every element class")
QZ_ELEMENTS_HAVE(m_nAdpID);
QZ_ELEMENTS_HAVE(m_nencloserID);
#undef QZ_ELEMENTS_HAVE

const std::vector<IdLabel>& elementIds()
{
    static const std::vector<IdLabel> ids = {{"controller", Id::Int, QZ_ATTR_NAME(CEncSlotInfo, m_nAdpID)},
                                             {"enclosure", Id::Enclosure, QZ_ATTR_NAME(CEncSlotInfo, m_nencloserID)},
                                             {"element", Id::Ordinal, nullptr}};
    return ids;
}

// Severities of trap records (the event class): the catalog's classes,
// then "unknown" for any other value.
const int kSeverityCount = (int)kQzEventClassCount;

const char* severityWord(int k) { return k < kSeverityCount ? kQzEventClasses[k].word : "unknown"; }
const char kEventsHelp[] = "Trap records handed to the agent, by severity (event class).";
const char kDroppedHelp[] = "Trap records dropped because the trap queue was full.";
const char kReplayedHelp[] = "Notifications sent again from the event log after the AgentX master was away.";
const char kLogEntriesHelp[] = "Entries in the event log.";
const char kLogLastHelp[] = "The sequence number of the newest entry of the event log.";
const char kLogFailuresHelp[] = "Trap records the event log file did not take (read-only file, full disk).";
const char kUnsentHelp[] =
    "Notifications the AgentX master did not get when they happened (it was away or did not answer).";
const char kCollectionErrorsHelp[] = "Storage commands that failed while the holder was collected.";
const char kCollectionTimeHelp[] =
    "When the holder's last collection without a failed storage command ended, in seconds since the epoch.";
const char kLibraryHelp[] = "1 when the plug-in loaded the storage library with its entry, 0 when not.";

// A holder never holds more objects than this; a larger count is taken as
// this many (the reads beyond the real end answer "not delivered").
constexpr int kMaxObjects = 1 << 20;

// Label values are UTF-8: bytes that do not form UTF-8 become U+FFFD.
std::string utf8(const char* s)
{
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned char c = *p;
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0;
        for (int k = 1; ok && k < len; k++)
            ok = (p[k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            unsigned cp = c & (0x7F >> len);
            for (int k = 1; k < len; k++)
                cp = (cp << 6) | (p[k] & 0x3F);
            // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
            static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        } else {
            out += "\xEF\xBF\xBD";
            p++;
        }
    }
    return out;
}

std::string utf8(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return utf8(s.c_str());
    return s;
}

// Reads through the holder's locked operations, as an agent does.
struct Reader {
    CBaseHolder* h;
    int index;

    bool integer(const char* attr, int& v) const
    {
        v = -1;
        return qzNoWaitInt(h, index, attr, v) == 1;
    }

    bool real(const char* attr, float& v) const
    {
        v = -1.0f;
        return h->getValueByIndex(index, const_cast<char*>(attr), v) == 1;
    }

    // The widest text of any class is 512 bytes; the buffer is twice that
    // and always terminated.
    bool text(const char* attr, std::string& out) const
    {
        char buf[1024];
        buf[0] = 0;
        if (h->getValueByIndex(index, const_cast<char*>(attr), buf) != 1)
            return false;
        buf[sizeof buf - 1] = 0;
        out = buf;
        return true;
    }
};

bool parseDecimal(const std::string& s, double& v)
{
    if (s.empty() || s.size() > 12)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return false;
    for (size_t k = i; k < s.size(); k++)
        if (s[k] < '0' || s[k] > '9')
            return false;
    v = strtod(s.c_str(), nullptr);
    return true;
}

bool readNum(const Reader& r, const Num& n, double& out);

// A sample's value: integers stay integers, so that most values are
// written without floating point.
struct Value {
    enum Kind : char { Absent, Int, Real } kind = Absent;
    long long i = 0;
    double d = 0;

    static Value integer(long long v)
    {
        Value x;
        x.kind = Int;
        x.i = v;
        return x;
    }
    static Value real(double v)
    {
        Value x;
        x.kind = Real;
        x.d = v;
        return x;
    }
};

bool isWhole(double v) { return v == (double)(long long)v; }

Value readValue(const Reader& r, const Num& n)
{
    if (n.src == Src::Int || n.src == Src::U32) {
        int v;
        if (!r.integer(n.attr, v) || v == -1)
            return Value();
        long long x = n.src == Src::U32 ? (long long)(unsigned)v : (long long)v;
        if (isWhole(n.scale) && isWhole(n.offset))
            return Value::integer(x * (long long)n.scale + (long long)n.offset);
        return Value::real((double)x * n.scale + n.offset);
    }
    double d = 0;
    if (!readNum(r, n, d))
        return Value();
    return Value::real(d);
}

bool readNum(const Reader& r, const Num& n, double& out)
{
    out = 0;
    switch (n.src) {
    case Src::Int:
    case Src::U32: {
        int v;
        if (!r.integer(n.attr, v) || v == -1)
            return false;
        out = n.src == Src::U32 ? (double)(unsigned)v : (double)v;
        break;
    }
    case Src::Float: {
        float v;
        if (!r.real(n.attr, v) || v == -1.0f || v != v)
            return false;
        out = v;
        break;
    }
    case Src::TextInt: {
        std::string t;
        if (!r.text(n.attr, t) || !parseDecimal(t, out))
            return false;
        break;
    }
    case Src::TextPrefix: {
        std::string t;
        if (!r.text(n.attr, t))
            return false;
        if (t.compare(0, strlen(n.one), n.one) == 0)
            out = 1;
        else if (t.compare(0, strlen(n.zero), n.zero) == 0)
            out = 0;
        else
            return false;
        return true;
    }
    }
    out = out * n.scale + n.offset;
    return true;
}

// Label values escaped for the text format: backslash, quote, newline.
void appendEscaped(std::string& out, const char* v, size_t n)
{
    const char* end = v + n;
    for (;;) {
        const char* p = v;
        while (p < end && *p != '\\' && *p != '"' && *p != '\n')
            p++;
        out.append(v, p);
        if (p == end)
            return;
        out += '\\';
        out += *p == '\n' ? 'n' : *p;
        v = p + 1;
    }
}

void appendEscaped(std::string& out, const std::string& v) { appendEscaped(out, v.data(), v.size()); }

// Writes an integer at the end of buf (which has room for 24 characters)
// and returns where it starts.
char* formatInt(long long v, char* end)
{
    char* p = end;
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    // Most values fit 32 bits: no 64-bit division for them.
    unsigned long w;
    while (u > 0xFFFFFFFFull) {
        *--p = (char)('0' + u % 10);
        u /= 10;
    }
    w = (unsigned long)u;
    do {
        *--p = (char)('0' + w % 10);
        w /= 10;
    } while (w);
    if (v < 0)
        *--p = '-';
    return p;
}

// Writes a value into buf (64 characters); returns its length.
size_t formatValue(const Value& v, char* buf)
{
    if (v.kind == Value::Int) {
        char tmp[32];
        char* e = tmp + sizeof tmp;
        char* p = formatInt(v.i, e);
        memcpy(buf, p, (size_t)(e - p));
        return (size_t)(e - p);
    }
    double d = v.d;
    if (std::isnan(d)) {
        memcpy(buf, "NaN", 3);
        return 3;
    }
    if (std::isinf(d)) {
        memcpy(buf, d > 0 ? "+Inf" : "-Inf", 4);
        return 4;
    }
    if (std::fabs(d) < 9007199254740992.0 && isWhole(d))
        return formatValue(Value::integer((long long)d), buf);
    return (size_t)(std::to_chars(buf, buf + 64, d).ptr - buf);
}

// Labels of one object, written once: name="value",...
class Labels {
public:
    void add(const char* name, const std::string& value)
    {
        if (!m_text.empty())
            m_text += ',';
        m_text += name;
        m_text += "=\"";
        appendEscaped(m_text, value);
        m_text += '"';
        m_key += value;
        m_key += '\0';
    }
    const std::string& text() const { return m_text; }
    const std::string& key() const { return m_key; }  // the values, for telling identities apart

private:
    std::string m_text, m_key;
};

// The page as it is written: one family at a time, its HELP and TYPE
// lines before its first sample; a family without samples is left out.
class Page {
public:
    explicit Page(std::string& out) : m_out(out) {}

    void begin(const char* name, const char* help, MetricType type)
    {
        m_name = name;
        m_help = help;
        m_type = type;
        m_started = false;
        m_open.assign(name).append("{");
    }

    void sample(const std::string& labels, const Value& value, const char* extraName = nullptr,
                const char* extraValue = nullptr)
    {
        std::string& o = m_out;
        if (!m_started) {
            header();
            m_started = true;
        }
        // The line is put together in a buffer and appended at once.
        char line[1024];
        size_t extraLen = extraName ? strlen(extraName) + 2 * strlen(extraValue) + 4 : 0;
        if (m_open.size() + labels.size() + extraLen + 80 > sizeof line) {
            longSample(labels, value, extraName, extraValue);
            return;
        }
        char* p = line;
        if (labels.empty() && !extraName) {
            memcpy(p, m_open.data(), m_open.size() - 1);
            p += m_open.size() - 1;
            *p++ = ' ';
        } else {
            memcpy(p, m_open.data(), m_open.size());
            p += m_open.size();
            memcpy(p, labels.data(), labels.size());
            p += labels.size();
            if (extraName) {
                if (!labels.empty())
                    *p++ = ',';
                size_t n = strlen(extraName);
                memcpy(p, extraName, n);
                p += n;
                *p++ = '=';
                *p++ = '"';
                for (const char* c = extraValue; *c; c++) {
                    if (*c == '\\' || *c == '"' || *c == '\n')
                        *p++ = '\\';
                    *p++ = *c == '\n' ? 'n' : *c;
                }
                *p++ = '"';
            }
            *p++ = '}';
            *p++ = ' ';
        }
        p += formatValue(value, p);
        *p++ = '\n';
        o.append(line, p);
    }

    void sample(const std::string& labels, long long value, const char* extraName = nullptr,
                const char* extraValue = nullptr)
    {
        sample(labels, Value::integer(value), extraName, extraValue);
    }

private:
    void longSample(const std::string& labels, const Value& value, const char* extraName, const char* extraValue)
    {
        std::string& o = m_out;
        o += m_open;
        o += labels;
        if (extraName) {
            if (!labels.empty())
                o += ',';
            o += extraName;
            o += "=\"";
            appendEscaped(o, extraValue, strlen(extraValue));
            o += '"';
        }
        o += "} ";
        char buf[64];
        o.append(buf, formatValue(value, buf));
        o += '\n';
    }

    void header()
    {
        std::string& o = m_out;
        o += "# HELP ";
        o += m_name;
        o += ' ';
        for (const char* c = m_help; *c; c++) {
            if (*c == '\\')
                o += "\\\\";
            else if (*c == '\n')
                o += "\\n";
            else
                o += *c;
        }
        o += "\n# TYPE ";
        o += m_name;
        o += m_type == MetricType::Counter ? " counter\n" : " gauge\n";
    }

    std::string& m_out;
    std::string m_open;  // name and "{"
    const char* m_name = "";
    const char* m_help = "";
    MetricType m_type = MetricType::Gauge;
    bool m_started = false;
};

// What one object delivered, read once and written family by family.
struct Row {
    Labels labels;
    std::string info;        // the labels of the _info series
    std::vector<Value> nums;
    std::vector<int> states;   // -1: not reported
    std::vector<std::vector<int>> flags;  // per flag set: 0/1, -1 for unknown
};

}  // namespace

// Reads the holders on every page: nothing is cached, so a scrape sees
// what the plug-in published last.
class QzHolderCollector {
public:
    explicit QzHolderCollector(CBaseHolder* (*lookup)(char*)) : m_lookup(lookup) {}

    void collect(Page& page) const
    {
        objectCounts(page);
        std::map<int, int> enclosures;  // running number -> device id
        for (const HolderSeries& s : holderSeries())
            holder(page, s, enclosures);
        for (const ElementSpec& e : elementSpecs())
            elements(page, e, enclosures);
    }

private:
    CBaseHolder* find(const char* name) const
    {
        return m_lookup ? m_lookup(const_cast<char*>(name)) : nullptr;
    }

    static int countOf(CBaseHolder* h)
    {
        int n = h->getNoOfInstance();
        return n < 0 ? 0 : n > kMaxObjects ? kMaxObjects : n;
    }

    void objectCounts(Page& page) const
    {
        page.begin("qz_objects", "Objects in each holder of the plug-in.", G);
        for (size_t i = 0; i < kQzHolderCount; i++) {
            CBaseHolder* h = find(kQzHolders[i].holderName);
            if (h) {
                Labels l;
                l.add("holder", kQzHolders[i].holderName);
                page.sample(l.text(), countOf(h));
            }
        }
    }

    // The identifying labels of one object; false when it has none.
    static bool identify(const Reader& r, const std::vector<IdLabel>& ids, const std::map<int, int>& enclosures,
                         std::unordered_map<std::string, int>& ordinals, Labels& labels)
    {
        for (const IdLabel& id : ids) {
            int v = -1;
            if (id.kind == Id::Ordinal) {
                v = ordinals[labels.key()]++;
            } else if (!r.integer(id.attr, v) || v == -1) {
                return false;
            } else if (id.kind == Id::Enclosure) {
                auto it = enclosures.find(v);
                if (it == enclosures.end())
                    return false;
                v = it->second;
            }
            labels.add(id.label, std::to_string(v));
        }
        return true;
    }

    static void readNums(const Reader& r, const std::vector<Num>& nums, std::vector<Value>& out)
    {
        out.resize(nums.size());
        for (size_t k = 0; k < nums.size(); k++)
            out[k] = readValue(r, nums[k]);
    }

    static void writeNums(Page& page, const std::vector<Num>& nums, const std::vector<Row>& rows)
    {
        for (size_t k = 0; k < nums.size(); k++) {
            page.begin(nums[k].metric, nums[k].help, nums[k].type);
            for (const Row& row : rows)
                if (row.nums[k].kind != Value::Absent)
                    page.sample(row.labels.text(), row.nums[k]);
        }
    }

    void holder(Page& page, const HolderSeries& s, std::map<int, int>& enclosures) const
    {
        std::vector<Row> rows;
        int unidentified = 0;
        if (CBaseHolder* h = find(s.holder)) {
            int count = countOf(h);
            if (s.maxObjects && count > s.maxObjects)
                count = s.maxObjects;
            std::unordered_set<std::string> seen;
            std::unordered_map<std::string, int> ordinals;
            for (int i = 0; i < count; i++) {
                Reader r{h, i};
                Row row;
                if (!identify(r, s.ids, enclosures, ordinals, row.labels)) {
                    unidentified++;
                    continue;
                }
                // Two objects that claim the same identity: the first one stands.
                if (!seen.insert(row.labels.key()).second)
                    continue;
                if (s.recordsEnclosures) {
                    int running, device;
                    if (r.integer(QZ_ATTR_NAME(CEnclosureInfo, m_nencloserID), running) &&
                        r.integer(s.ids[1].attr, device))
                        enclosures.emplace(running, device);
                }
                Labels info = row.labels;
                for (const InfoLabel& l : s.info) {
                    std::string t;
                    if (l.isInt) {
                        int v;
                        if (r.integer(l.attr, v) && v != -1)
                            t = std::to_string(v);
                    } else if (r.text(l.attr, t)) {
                        t = utf8(t);
                    }
                    info.add(l.label, t);
                }
                row.info = info.text();
                readNums(r, s.nums, row.nums);
                for (const StateSet& st : s.states) {
                    int code;
                    row.states.push_back(r.integer(st.attr, code) ? code : -1);
                }
                for (const FlagWords& f : s.flags)
                    row.flags.push_back(flagWords(r, f));
                rows.push_back(std::move(row));
            }
        }
        // Families in table order.
        page.begin(s.infoMetric, s.infoHelp, G);
        for (const Row& row : rows)
            page.sample(row.info, 1);
        writeNums(page, s.nums, rows);
        for (size_t k = 0; k < s.states.size(); k++) {
            const StateSet& st = s.states[k];
            page.begin(st.codeMetric, st.codeHelp, G);
            for (const Row& row : rows)
                if (row.states[k] != -1)
                    page.sample(row.labels.text(), row.states[k]);
            page.begin(st.metric, st.setHelp, G);
            for (const Row& row : rows)
                if (row.states[k] != -1)
                    for (size_t n = 0; n < st.names.size(); n++)
                        page.sample(row.labels.text(), row.states[k] == (int)n ? 1 : 0, st.label, st.names[n]);
        }
        for (size_t k = 0; k < s.flags.size(); k++) {
            const FlagWords& f = s.flags[k];
            page.begin(f.metric, f.help, G);
            for (const Row& row : rows)
                for (size_t w = 0; w < f.words.size(); w++)
                    if (row.flags[k][w] != -1)
                        page.sample(row.labels.text(), row.flags[k][w], f.label, f.words[w]);
        }
        if (s.unidentifiedMetric) {
            page.begin(s.unidentifiedMetric, s.unidentifiedHelp, G);
            page.sample("", unidentified);
        }
    }

    // The words stand in a fixed order, some followed by a blank: a word
    // not met before the parse reaches the next one is a clear flag. When
    // the text holds something else, the flags from there on are unknown.
    // A text of "N/A" (not reported) leaves every flag unknown.
    static std::vector<int> flagWords(const Reader& r, const FlagWords& f)
    {
        std::vector<int> value(f.words.size(), -1);
        std::string t;
        if (!r.text(f.attr, t) || t == "N/A")
            return value;
        size_t known = 0, pos = 0;
        for (;;) {
            while (pos < t.size() && t[pos] == ' ')
                pos++;
            if (pos >= t.size()) {
                for (size_t k = known; k < f.words.size(); k++)
                    value[k] = 0;
                break;
            }
            size_t k = known;
            while (k < f.words.size() && t.compare(pos, strlen(f.words[k]), f.words[k]) != 0)
                k++;
            if (k == f.words.size())
                break;
            for (size_t c = known; c < k; c++)
                value[c] = 0;
            value[k] = 1;
            pos += strlen(f.words[k]);
            known = k + 1;
        }
        return value;
    }

    void elements(Page& page, const ElementSpec& e, const std::map<int, int>& enclosures) const
    {
        std::vector<Row> rows;
        if (CBaseHolder* h = find(e.holder)) {
            int count = countOf(h);
            std::unordered_set<std::string> seen;
            std::unordered_map<std::string, int> ordinals;
            for (int i = 0; i < count; i++) {
                Reader r{h, i};
                Row row;
                if (!identify(r, elementIds(), enclosures, ordinals, row.labels) ||
                    !seen.insert(row.labels.key()).second)
                    continue;
                readNums(r, e.nums, row.nums);
                rows.push_back(std::move(row));
            }
        }
        writeNums(page, e.nums, rows);
    }

    CBaseHolder* (*m_lookup)(char*);
};

namespace {

const char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

QzMetrics::QzMetrics(CBaseHolder* (*lookup)(char*))
    : m_holders(std::make_shared<QzHolderCollector>(lookup)), m_events(std::make_shared<prometheus::Registry>())
{
    auto& events = prometheus::BuildCounter()
                       .Name("qz_events_total")
                       .Help(kEventsHelp)
                       .Register(*m_events);
    for (int k = 0; k <= kSeverityCount; k++)
        m_severity.push_back(&events.Add({{"severity", severityWord(k)}}));
    m_dropped = &prometheus::BuildCounter()
                     .Name("qz_traps_dropped_total")
                     .Help(kDroppedHelp)
                     .Register(*m_events)
                     .Add({});
}

QzMetrics::~QzMetrics() { stop(); }

void QzMetrics::countEvent(int severity)
{
    int k = qzEventClassIndex(severity);
    if (k < 0)
        k = kSeverityCount;
    m_severity[k]->Increment();
}

void QzMetrics::countTrapDropped() { m_dropped->Increment(); }

void QzMetrics::setAgentCounts(std::function<QzAgentCounts()> counts) { m_agentCounts = std::move(counts); }
void QzMetrics::setCollectionState(std::function<QzCollectionState()> state) { m_collectionState = std::move(state); }

std::string QzMetrics::render()
{
    std::string out;
    out.reserve(m_lastSize.load() + 4096);
    render(out);
    return out;
}

void QzMetrics::render(std::string& out)
{
    out.clear();
    Page page(out);
    m_holders->collect(page);
    page.begin("qz_events_total", kEventsHelp, C);
    for (int k = 0; k <= kSeverityCount; k++) {
        Labels l;
        l.add("severity", severityWord(k));
        page.sample(l.text(), Value::real(m_severity[k]->Value()));
    }
    page.begin("qz_traps_dropped_total", kDroppedHelp, C);
    page.sample("", Value::real(m_dropped->Value()));
    QzAgentCounts agent = m_agentCounts ? m_agentCounts() : QzAgentCounts();
    page.begin("qz_traps_unsent_total", kUnsentHelp, C);
    page.sample("", Value::real(agent.trapsUnsent));
    page.begin("qz_event_log_replayed_total", kReplayedHelp, C);
    page.sample("", Value::real(agent.eventLogReplayed));
    page.begin("qz_event_log_entries", kLogEntriesHelp, G);
    page.sample("", Value::real(agent.eventLogEntries));
    page.begin("qz_event_log_last_sequence", kLogLastHelp, G);
    page.sample("", Value::real(agent.eventLogLastSequence));
    page.begin("qz_event_log_write_failures_total", kLogFailuresHelp, C);
    page.sample("", Value::real(agent.eventLogWriteFailures));
    if (m_collectionState) {
        QzCollectionState st = m_collectionState();
        page.begin("qz_collection_errors_total", kCollectionErrorsHelp, C);
        for (const QzCollectionState::Holder& h : st.holders) {
            Labels l;
            l.add("holder", h.holder);
            page.sample(l.text(), Value::real(h.failedCommands));
        }
        page.begin("qz_collection_timestamp_seconds", kCollectionTimeHelp, G);
        for (const QzCollectionState::Holder& h : st.holders)
            if (h.lastComplete > 0) {
                Labels l;
                l.add("holder", h.holder);
                page.sample(l.text(), Value::real(h.lastComplete));
            }
        page.begin("qz_storage_library_loaded", kLibraryHelp, G);
        for (const QzCollectionState::Library& lib : st.libraries) {
            Labels l;
            l.add("library", lib.name);
            page.sample(l.text(), Value::integer(lib.loaded ? 1 : 0));
        }
    }
    m_lastSize = out.size();
}

bool QzMetrics::parseListen(const std::string& listen, std::string& bind, std::string& err)
{
    std::string addr = "127.0.0.1", port = listen;
    bool v6 = false;
    size_t colon = listen.rfind(':');
    if (colon != std::string::npos) {
        addr = listen.substr(0, colon);
        port = listen.substr(colon + 1);
        if (addr.empty()) {
            addr = "127.0.0.1";
        } else if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']') {
            addr = addr.substr(1, addr.size() - 2);
            v6 = true;
        }
    }
    unsigned char buf[16];
    if (inet_pton(v6 ? AF_INET6 : AF_INET, addr.c_str(), buf) != 1) {
        err = "metrics address \"" + listen + "\": not a numeric IPv4 address or [IPv6] address";
        return false;
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        atoi(port.c_str()) > 65535) {
        err = "metrics address \"" + listen + "\": the port must be a number from 0 to 65535";
        return false;
    }
    bind = (v6 ? "[" + addr + "]" : addr) + ":" + std::to_string(atoi(port.c_str()));
    return true;
}

bool QzMetrics::start(const QzMetricsOptions& o, std::string& err)
{
    if (m_http || m_textfile.joinable()) {
        err = "metrics already started";
        return false;
    }
    if (!o.listen.empty()) {
        std::string bind;
        if (!parseListen(o.listen, bind, err))
            return false;
        std::unique_ptr<QzHttpServer> http(new QzHttpServer);
        // Every scrape reads the holders afresh, into a buffer of the last
        // page's size.
        if (!http->start(bind, "/metrics", kContentType, [this](std::string& page) {
                page.reserve(m_lastSize.load() + 4096);
                render(page);
            }, QzHttpLimits(), err))
            return false;
        m_port = http->port();
        m_http = std::move(http);
    }
    if (!o.textfileDir.empty()) {
        if (!writeTextfile(o.textfileDir, err)) {
            stop();
            return false;
        }
        int seconds = o.textfileIntervalSeconds < 1 ? 1 : o.textfileIntervalSeconds > 86400 ? 86400
                                                                                         : o.textfileIntervalSeconds;
        std::lock_guard<std::mutex> l(m_mutex);
        m_stopping = false;
        m_textfile = std::thread(&QzMetrics::textfileLoop, this, o.textfileDir, seconds);
    }
    return true;
}

void QzMetrics::textfileLoop(std::string dir, int seconds)
{
    bool failing = false;
    std::unique_lock<std::mutex> l(m_mutex);
    while (!m_wake.wait_for(l, std::chrono::seconds(seconds), [this] { return m_stopping; })) {
        l.unlock();
        std::string err;
        bool ok = writeTextfile(dir, err);
        if (!ok && !failing)
            fprintf(stderr, "qzmetrics: %s\n", err.c_str());
        failing = !ok;
        l.lock();
    }
}

void QzMetrics::stop()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_textfile.joinable())
        m_textfile.join();
    if (m_http)
        m_http->stop();
    m_http.reset();
    m_port = 0;
}

int QzMetrics::listeningPort() const { return m_port; }

bool QzMetrics::writeTextfile(const std::string& dir, std::string& err)
{
    std::string page = render();
    std::string path = dir + "/qz.prom";
    // node_exporter reads only names ending in .prom: the temporary is not.
    std::string tmp = dir + "/.qz.prom.XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        err = "cannot create a file in " + dir + ": " + strerror(errno);
        return false;
    }
    bool ok = true;
    const char* p = page.data();
    size_t left = page.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= (size_t)n;
        }
    }
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    int saved = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(name.data(), path.c_str()) != 0) {
        saved = errno;
        ok = false;
    }
    if (!ok) {
        unlink(name.data());
        err = "cannot write " + path + ": " + strerror(saved ? saved : errno);
    }
    return ok;
}

namespace {

std::string idLabels(const std::vector<IdLabel>& ids)
{
    std::string out;
    for (const IdLabel& id : ids) {
        if (!out.empty())
            out += ", ";
        out += id.label;
        if (id.kind == Id::Int)
            out += std::string("=") + id.attr;
        else if (id.kind == Id::Enclosure)
            out += std::string("=") + QZ_ATTR_NAME(CEnclosureInfo, m_ndeviceId) + " of the enclosure numbered " +
                   id.attr;
        else
            out += "=position in the enclosure";
    }
    return out;
}

std::string withLabel(std::string labels, const std::string& more)
{
    return labels.empty() ? more : labels + ", " + more;
}

const char* typeName(MetricType t) { return t == MetricType::Counter ? "counter" : "gauge"; }

std::string scaled(const Num& n)
{
    std::string v = n.attr;
    char buf[64];
    if (n.src == Src::TextPrefix)
        return v + " (1 for \"" + n.one + "...\", 0 for \"" + n.zero + "...\")";
    if (n.scale != 1) {
        if (n.scale > 1)
            snprintf(buf, sizeof buf, n.scale == (double)(long)n.scale ? " \u00d7 %.0f" : " \u00d7 %g", n.scale);
        else
            snprintf(buf, sizeof buf, " / %g", 1 / n.scale);
        v += buf;
    }
    if (n.offset != 0) {
        snprintf(buf, sizeof buf, " %c %g", n.offset < 0 ? '-' : '+', n.offset < 0 ? -n.offset : n.offset);
        v += buf;
    }
    return v;
}

}  // namespace

std::vector<QzMetricSource> QzMetrics::sources()
{
    std::vector<QzMetricSource> out;
    out.push_back({"qz_objects", "gauge", "every holder", "getNoOfInstance()", "holder=registry name",
                   "Objects in each holder of the plug-in."});
    for (const HolderSeries& s : holderSeries()) {
        std::string ids = idLabels(s.ids), info = ids;
        for (const InfoLabel& l : s.info)
            info = withLabel(info, std::string(l.label) + "=" + l.attr);
        out.push_back({s.infoMetric, "gauge", s.holder, "1", info, s.infoHelp});
        for (const Num& n : s.nums)
            out.push_back({n.metric, typeName(n.type), s.holder, scaled(n), ids, n.help});
        for (const StateSet& st : s.states) {
            std::string names;
            for (const char* name : st.names)
                names += std::string(names.empty() ? "" : ", ") + name;
            out.push_back({st.codeMetric, "gauge", s.holder, st.attr, ids, st.codeHelp});
            out.push_back({st.metric, "gauge", s.holder, std::string("1 when ") + st.attr + " is the code of " +
                           st.label, withLabel(ids, std::string(st.label) + "=" + names),
                           st.setHelp});
        }
        for (const FlagWords& f : s.flags) {
            std::string words;
            for (const char* w : f.words)
                words += std::string(words.empty() ? "" : ", ") + w;
            out.push_back({f.metric, "gauge", s.holder, std::string("1 when ") + f.attr + " holds the word",
                           withLabel(ids, std::string(f.label) + "=" + words), f.help});
        }
        if (s.unidentifiedMetric)
            out.push_back({s.unidentifiedMetric, "gauge", s.holder,
                           std::string("objects whose ") + s.ids[0].attr + " is -1", "", s.unidentifiedHelp});
    }
    for (const ElementSpec& e : elementSpecs())
        for (const Num& n : e.nums)
            out.push_back({n.metric, typeName(n.type), e.holder, scaled(n), idLabels(elementIds()), n.help});
    std::string severities;
    for (int k = 0; k <= kSeverityCount; k++)
        severities += std::string(k ? ", " : "severity=") + severityWord(k);
    out.push_back({"qz_events_total", "counter", "", "trap records (m_EVT_SEV)", severities,
                   "Trap records handed to the agent, by severity (event class)."});
    out.push_back({"qz_traps_dropped_total", "counter", "", "trap records dropped", "",
                   "Trap records dropped because the trap queue was full."});
    out.push_back({"qz_traps_unsent_total", "counter", "", "notifications not sent when they happened", "",
                   kUnsentHelp});
    out.push_back({"qz_event_log_replayed_total", "counter", "", "notifications replayed from the event log", "",
                   kReplayedHelp});
    out.push_back({"qz_event_log_entries", "gauge", "", "entries in the event log", "", kLogEntriesHelp});
    out.push_back({"qz_event_log_last_sequence", "gauge", "", "sequence number of the newest entry", "",
                   kLogLastHelp});
    out.push_back({"qz_event_log_write_failures_total", "counter", "", "trap records the log file did not take", "",
                   kLogFailuresHelp});
    out.push_back({"qz_collection_errors_total", "counter", "",
                   "storage commands that failed collecting the holder", "holder=registry name",
                   kCollectionErrorsHelp});
    out.push_back({"qz_collection_timestamp_seconds", "gauge", "",
                   "end of the holder's last collection without a failed command", "holder=registry name",
                   kCollectionTimeHelp});
    out.push_back({"qz_storage_library_loaded", "gauge", "", "1 loaded with its entry, 0 not",
                   "library=" QZ_STORAGE_LIBRARY_1 ", " QZ_STORAGE_LIBRARY_2, kLibraryHelp});
    return out;
}
