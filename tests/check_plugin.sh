#!/usr/bin/env bash
# The plug-in's ELF face: its SONAME, no loader library among its needed
# libraries, no RUNPATH, and the entry points under their plain names.
set -u
lib=$1
fail=0
dyn=$(readelf -d "$lib")
grep -q 'Library soname: \[libsas_qz_objects.so.1\]' <<<"$dyn" || { echo "SONAME is not libsas_qz_objects.so.1"; fail=1; }
grep -q 'Shared library: \[libdl' <<<"$dyn" && { echo "libdl is a needed library"; fail=1; }
grep -qE 'RUNPATH|RPATH' <<<"$dyn" && { echo "the plug-in carries a search path"; fail=1; }
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
for s in DCVersion InitializeDll readyForUnload startEventProcessing startEventProcessing_CPP \
         getObjectHolderByName_c collectData registerEvent SyncForRead ReleaseSyncForRead writeLog writeLog1 \
         registerNotification UnregisterForAEN InitializeLibrary UnInitializeLibrary GetLibraryVersion \
         GetCtrlIndex FormatSASAddr HexDump GenericProcessLibCommand GetCtrlInfo GetBBUInfo GetDeviceInfo \
         GetVDInfo GetArrayAndSpareInfo GetEnclosureInfo GetTopologyInfo zev_sem_init zev_sem_wait zev_sem_post \
         zev_sem_destroy zev_pthread_mutex_init zev_pthread_mutex_lock zev_pthread_mutex_unlock \
         zev_pthread_mutex_destroy zev_Sleep gCAdapterHolder gCtrlList gpProcessLibCommand gStartTime; do
  grep -qx "$s" <<<"$syms" || { echo "missing plain symbol $s"; fail=1; }
done
[ $fail -eq 0 ] && echo "plug-in ELF checks passed"
exit $fail
