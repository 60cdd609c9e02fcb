// The metrics table (qzmetricstable.h) and the list of every metric it
// makes, for the README table.
#include "qzmetricstable.h"

#include <ctype.h>
#include <stdio.h>

#include <iterator>
#include <string>

#include "QzCatalog.h"
#include "QzStorageLibraries.h"
#include "qzmetrics.h"

namespace qzm {

namespace {

// "none", then the names of one kind's operations by their code.
std::vector<const char*> operationNames(QzOperationKind kind)
{
    // The name at position n stands for code n, so "none" must come first to take code 0. The rest
    // keep the order in which kQzOperations lists them: the third operation of the kind gets
    // position 3, whatever operations of the other kind stand between. Reordering that table
    // therefore moves names to other codes.
    std::vector<const char*> names = {"none"};
    for (const QzOperationInfo& o : kQzOperations)
        if (o.kind == kind)
            names.push_back(o.name);
    return names;
}

// Scale of the size attributes that are published as bytes: a value of 2 gives 2097152. As a
// double it multiplies a full 32-bit size without overflow and, being a power of two, without
// rounding.
constexpr double kMiB = 1048576.0;

}  // namespace

// The rows are filled by position, so a new field in HolderSeries, Num, StateSet or FlagWords must
// go at the end with a default, or every row here has to be changed with it. Id labels identify an
// object on all of its series, while the info labels appear on the info metric only.
// CEnclosureInfo is the one row that sets recordsEnclosures: the Id::Enclosure label in
// elementIds() depends on the running numbers remembered from it.
const std::vector<HolderSeries>& holderSeries()
{
    // Built on the first call and kept until the program ends, so callers may hold references into
    // it. Scales turn attribute values into base units: a rate of 30 with 0.01 gives 0.3, a
    // voltage of 3950 with 0.001 gives 3.95 volts, and a capacity of 1500 milliampere-hours with
    // 3.6 gives 5400 coulombs. The two rows without id labels set maxObjects to 1, since a second
    // object would have no identity to tell its series apart; the other rows use 0 and take every
    // object.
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
           operationNames(QZ_OPERATION_OF_DRIVE), "Code of the operation running on the drive.",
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
           operationNames(QZ_OPERATION_OF_VIRTUAL_DRIVE),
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

// Each kind of enclosure element (QzEnclosureElements.def): its status as
// qz_enclosure_<words>_status, a sensor's temperature besides.
const std::vector<ElementSpec>& elementSpecs()
{
    // The names and help texts made from the kinds' words, kept for good.
    static std::string texts[QZ_ENCLOSURE_ELEMENT_COUNT][2];
    // The lambda runs once, on the first call. The specs keep bare pointers into texts, which is
    // why texts is static and a fixed array: strings in a growing vector would move and leave
    // those pointers dangling. For the same reason no string in texts may change after this has
    // run.
    static const std::vector<ElementSpec> s = [] {
        std::vector<ElementSpec> v;
        // The index k selects both the kind and its pair of strings, so each kind has its own name
        // and help text and no iteration overwrites an earlier one.
        for (int k = 0; k < QZ_ENCLOSURE_ELEMENT_COUNT; k++) {
            const QzEnclosureElementInfo& e = kQzEnclosureElements[k];
            std::string& metric = texts[k][0];
            std::string& help = texts[k][1];
            metric = "qz_enclosure_";
            // Only spaces and capitals are converted: the words "Power Supply" would give
            // qz_enclosure_power_supply_status. Any other character goes into the metric name as
            // it is, so the words must hold nothing that a metric name may not contain. The cast
            // to unsigned char is needed because tolower is undefined for negative char values.
            for (const char* c = e.words; *c; c++)
                metric += *c == ' ' ? '_' : (char)tolower((unsigned char)*c);
            metric += "_status";
            help = e.words;
            // Only the first letter is raised and the others keep their case, so an abbreviation
            // in capitals stays readable in the help text although the metric name has it in small
            // letters.
            help[0] = (char)toupper((unsigned char)help[0]);
            // The published status is the attribute as it stands, with scale 1 and offset 0. The
            // text tells the reader how to get back to the library's own code: a value of 3 means
            // library code 2.
            help += " status code (library code + 1).";
            // The c_str() pointers are taken only now that both strings are complete, because a
            // later append could move their buffers. The trailing one and zero members of Num stay
            // null, as only Src::TextPrefix uses them.
            ElementSpec element{kQzHolders[e.holder].holderName, {{metric.c_str(), G, Src::Int, e.status, 1, 0, help.c_str()}}};
            // The temperature sensors get a second series beside their status. The offset undoes
            // the shift in the reported number: a reading of 45 is published as 25 degrees, and a
            // reading of 0 as -20.
            if (e.holder == QZ_HOLDER_CEncTSInfo)
                element.nums.push_back({"qz_enclosure_temperature_celsius", G, Src::Int, QZ_ATTR_NAME(CEncTSInfo, m_nTemp), 1,
                                        -20, "Temperature of the sensor (the enclosure reports degrees + 20)."});
            // The copy shares the pointers into texts instead of duplicating the strings, so it
            // stays valid after the local element is gone.
            v.push_back(element);
        }
        return v;
    }();
    return s;
}

// One list serves all element holders. The attribute names are taken from CEncSlotInfo, so any
// holder added to the elements must carry its controller and enclosure number under the same two
// names.
const std::vector<IdLabel>& elementIds()
{
    // The ordinal has no attribute, hence the null; code that goes through the ids must look at
    // the kind before it uses attr. It stands last because it counts the objects whose labels
    // before it are equal: the elements of one enclosure on one controller are numbered together,
    // and the count starts again for the next enclosure.
    static const std::vector<IdLabel> ids = {{"controller", Id::Int, QZ_ATTR_NAME(CEncSlotInfo, m_nAdpID)},
                                             {"enclosure", Id::Enclosure, QZ_ATTR_NAME(CEncSlotInfo, m_nencloserID)},
                                             {"element", Id::Ordinal, nullptr}};
    return ids;
}

// Also the index of the extra "unknown" severity, so a loop over all severities runs to this value
// inclusive. The conversion to int keeps comparisons with an int index signed.
const int kSeverityCount = (int)kQzEventClassCount;

// Only the upper end is tested, so k must be 0 or more. Every index from kSeverityCount upwards
// gives "unknown".
const char* severityWord(int k) { return k < kSeverityCount ? kQzEventClasses[k].word : "unknown"; }
// A const at namespace scope is normally private to its source file. These constants can be used
// from other files because the header, included above, declares them extern first; a new help text
// needs its declaration there too.
const char kEventsHelp[] = "Trap records handed to the agent, by severity (event class).";
const char kDroppedHelp[] = "Trap records dropped because the trap queue was full.";
const char kReplayedHelp[] = "Notifications sent again from the event log after the AgentX master was away.";
const char kLogEntriesHelp[] = "Entries in the event log.";
const char kLogLastHelp[] = "The sequence number of the newest entry of the event log.";
const char kLogFailuresHelp[] = "Trap records the event log file did not take (read-only file, full disk).";
// Counts something other than kDroppedHelp does: a dropped record found no room in the queue,
// while here the notification was due but did not reach the master. Those sent again later are
// counted by the replayed series.
const char kUnsentHelp[] =
    "Notifications the AgentX master did not get when they happened (it was away or did not answer).";
const char kCollectionErrorsHelp[] = "Storage commands that failed while the holder was collected.";
// Belongs with kCollectionErrorsHelp: a collection with a failed command raises the error count
// and leaves this time where it was, so an old time shows how long the holder has gone without a
// complete collection.
const char kCollectionTimeHelp[] =
    "When the holder's last collection without a failed storage command ended, in seconds since the epoch.";
const char kLibraryHelp[] = "1 when the plug-in loaded the storage library with its entry, 0 when not.";
const char kObjectsHelp[] = "Objects in each holder of the plug-in.";
const char kHoldersStaleHelp[] =
    "1 when the holders' series are those of an earlier scrape: a write to a controller has not returned.";

}  // namespace qzm

using namespace qzm;

namespace {

// Describes the identity labels for the README, one "label=origin" part for each id, separated by
// commas. A holder without ids gives an empty string, which withLabel() relies on to leave out the
// separator.
std::string idLabels(const std::vector<IdLabel>& ids)
{
    std::string out;
    for (const IdLabel& id : ids) {
        // The separator goes before every part but the first, so the text neither starts nor ends
        // with a comma.
        if (!out.empty())
            out += ", ";
        out += id.label;
        // The std::string comes first because two plain character pointers cannot be added. The
        // ordinal falls to the last branch, which never touches its null attr.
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

// Adds one label to a list that may still be empty: "a=x" and "b=y" give "a=x, b=y", while an
// empty list gives just "b=y" without a leading comma. The list is passed by value, so the
// caller's copy stays as it was.
std::string withLabel(std::string labels, const std::string& more)
{
    return labels.empty() ? more : labels + ", " + more;
}

// Any type but Counter reads as "gauge". The words must be spelled like the literals that
// sources() writes for the series that have no Num.
const char* typeName(MetricType t) { return t == MetricType::Counter ? "counter" : "gauge"; }

// Writes the calculation behind a value as text: the attribute, then the scale, then the offset,
// which is the order in which they apply. With scale 1 and offset 0 the attribute's name stands
// alone.
std::string scaled(const Num& n)
{
    std::string v = n.attr;
    char buf[64];
    // Comes first because such a value is 1 or 0 by the start of the text and has no arithmetic to
    // show. Only rows of this kind set one and zero; for the others they are null and must not be
    // put into a string.
    if (n.src == Src::TextPrefix)
        return v + " (1 for \"" + n.one + "...\", 0 for \"" + n.zero + "...\")";
    // The exact comparison is sound here because the table writes an unscaled value as the literal
    // 1, which a double holds exactly.
    if (n.scale != 1) {
        // Whole factors are printed with %.0f, since %g keeps six digits and would turn 1048576
        // into 1.04858e+06; a factor like 3.6 fails the whole-number test and uses %g. Factors
        // below 1 are shown as a division, which reads better: 0.01 becomes "/ 100" and 0.001
        // becomes "/ 1000", with %g rounding away the error of the reciprocal. Scales have to be
        // greater than 0 for this.
        if (n.scale > 1)
            snprintf(buf, sizeof buf, n.scale == (double)(long)n.scale ? " \u00d7 %.0f" : " \u00d7 %g", n.scale);
        else
            snprintf(buf, sizeof buf, " / %g", 1 / n.scale);
        v += buf;
    }
    // The sign is written apart from the amount, so an offset of -20 reads "- 20" and not "+ -20".
    if (n.offset != 0) {
        snprintf(buf, sizeof buf, " %c %g", n.offset < 0 ? '-' : '+', n.offset < 0 ? -n.offset : n.offset);
        v += buf;
    }
    return v;
}

}  // namespace

// Makes a new list on each call, in the order holders, enclosure elements, then the plug-in's own
// series. Each entry gives metric, type, holder, origin of the value, labels and help text, by
// position. The first two groups follow the tables, so a new row there shows up by itself; the
// fixed entries have to be kept in step by hand.
std::vector<QzMetricSource> QzMetrics::sources()
{
    std::vector<QzMetricSource> out;
    out.push_back({"qz_objects", "gauge", "every holder", "getNoOfInstance()", "holder=registry name",
                   kObjectsHelp});
    for (const HolderSeries& s : holderSeries()) {
        // ids is complete before info copies it, as declarators are initialised from left to
        // right. The two are kept apart because the info labels are added to info alone, while the
        // numeric and state series below repeat only the identity.
        std::string ids = idLabels(s.ids), info = ids;
        for (const InfoLabel& l : s.info)
            info = withLabel(info, std::string(l.label) + "=" + l.attr);
        // The value is the constant 1: what the series tells is in its labels, and the numbers of
        // the same object can be joined to it through the shared id labels.
        out.push_back({s.infoMetric, "gauge", s.holder, "1", info, s.infoHelp});
        for (const Num& n : s.nums)
            out.push_back({n.metric, typeName(n.type), s.holder, scaled(n), ids, n.help});
        // Each state set yields two entries: the raw code, which also shows a code that has no
        // name, and the set of 0/1 series with one series per name.
        for (const StateSet& st : s.states) {
            std::string names;
            for (const char* name : st.names)
                names += std::string(names.empty() ? "" : ", ") + name;
            // The code is listed without scaling and with the identity labels only; the names
            // belong to the next entry.
            out.push_back({st.codeMetric, "gauge", s.holder, st.attr, ids, st.codeHelp});
            out.push_back({st.metric, "gauge", s.holder, std::string("1 when ") + st.attr + " is the code of " +
                           st.label, withLabel(ids, std::string(st.label) + "=" + names),
                           st.setHelp});
        }
        // Unlike a state set, several words can hold at once, so there is no single code to list
        // and each word is a series of its own.
        for (const FlagWords& f : s.flags) {
            std::string words;
            for (const char* w : f.words)
                words += std::string(words.empty() ? "" : ", ") + w;
            out.push_back({f.metric, "gauge", s.holder, std::string("1 when ") + f.attr + " holds the word",
                           withLabel(ids, std::string(f.label) + "=" + words), f.help});
        }
        // Only a row that counts unidentified objects sets this name; it is null in the others.
        // Such a row must have at least one id, because the text uses the first one. The labels
        // are empty since these objects have no identity to show, only a number.
        if (s.unidentifiedMetric)
            out.push_back({s.unidentifiedMetric, "gauge", s.holder,
                           std::string("objects whose ") + s.ids[0].attr + " is -1", "", s.unidentifiedHelp});
    }
    // All element holders get the same label text from elementIds(). A kind with more than one
    // number, such as the temperature sensors, gives one entry for each.
    for (const ElementSpec& e : elementSpecs())
        for (const Num& n : e.nums)
            out.push_back({n.metric, typeName(n.type), e.holder, scaled(n), idLabels(elementIds()), n.help});
    std::string severities;
    // The bound is inclusive to reach the "unknown" entry after the catalog's classes: with three
    // classes k runs from 0 to 3 and the last step adds "unknown". The first step writes the label
    // name in place of a comma.
    for (int k = 0; k <= kSeverityCount; k++)
        severities += std::string(k ? ", " : "severity=") + severityWord(k);
    // From here on the holder column is empty, because these values do not come from a holder's
    // attributes.
    out.push_back({"qz_events_total", "counter", "", "trap records (m_EVT_SEV)", severities,
                   kEventsHelp});
    out.push_back({"qz_traps_dropped_total", "counter", "", "trap records dropped", "",
                   kDroppedHelp});
    out.push_back({"qz_traps_unsent_total", "counter", "", "notifications not sent when they happened", "",
                   kUnsentHelp});
    out.push_back({"qz_event_log_replayed_total", "counter", "", "notifications replayed from the event log", "",
                   kReplayedHelp});
    out.push_back({"qz_event_log_entries", "gauge", "", "entries in the event log", "", kLogEntriesHelp});
    out.push_back({"qz_event_log_last_sequence", "gauge", "", "sequence number of the newest entry", "",
                   kLogLastHelp});
    out.push_back({"qz_event_log_write_failures_total", "counter", "", "trap records the log file did not take", "",
                   kLogFailuresHelp});
    // The holder column is empty although the series has a holder label: the count comes from the
    // collecting itself and not from anything the holder contains.
    out.push_back({"qz_collection_errors_total", "counter", "",
                   "storage commands that failed collecting the holder", "holder=registry name",
                   kCollectionErrorsHelp});
    out.push_back({"qz_collection_timestamp_seconds", "gauge", "",
                   "end of the holder's last collection without a failed command", "holder=registry name",
                   kCollectionTimeHelp});
    // The library names are joined to the text by placing literals side by side, so both macros
    // must expand to string literals. The list is fixed, and a further library has to be added to
    // it here.
    out.push_back({"qz_storage_library_loaded", "gauge", "", "1 loaded with its entry, 0 not",
                   "library=" QZ_STORAGE_LIBRARY_1 ", " QZ_STORAGE_LIBRARY_2, kLibraryHelp});
    out.push_back({"qz_holders_stale", "gauge", "", "1 while a write to a controller has not returned", "",
                   kHoldersStaleHelp});
    return out;
}
