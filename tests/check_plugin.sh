#!/usr/bin/env bash
# The plug-in's ELF face: its SONAME, no loader library among its needed
# libraries, no RUNPATH, and the entry points under their plain names, those
# of the lists under inc/ read from them.
#   check_plugin.sh LIB [INCDIR]
set -u
lib=$1
fail=0
dyn=$(readelf -d "$lib")
grep -q 'Library soname: \[libsas_qz_objects.so.1\]' <<<"$dyn" || { echo "SONAME is not libsas_qz_objects.so.1"; fail=1; }
grep -q 'Shared library: \[libdl' <<<"$dyn" && { echo "libdl is a needed library"; fail=1; }
grep -qE 'RUNPATH|RPATH' <<<"$dyn" && { echo "the plug-in carries a search path"; fail=1; }
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
# The names the lists give (the agent's entry points, the collectors, the
# registry's holders), then the further exported functions and globals.
inc=${2:-$(dirname "$0")/../inc}
entries=$(sed -nE 's/^QZ_ENTRY\(([A-Za-z_0-9]+),.*/\1/p' "$inc/QzEntryPoints.def")
collectors=$(sed -nE 's/^QZ_COLLECTOR\(([A-Za-z_0-9]+),.*/\1/p' "$inc/QzCollectors.def")
holders=$(sed -nE 's/^QZ_HOLDER\("[^"]*", *([A-Za-z_0-9]+),.*/\1/p' "$inc/QzHolders.def")
for list in entries collectors holders; do
  [ -n "${!list}" ] || { echo "no names read from the list of $list under $inc"; fail=1; }
done
names="$entries $collectors $holders"
for s in $names startEventProcessing_CPP collectData registerEvent writeLog writeLog1 \
         registerNotification UnregisterForAEN InitializeLibrary UnInitializeLibrary GetLibraryVersion \
         GetCtrlIndex FormatSASAddr HexDump GenericProcessLibCommand zev_sem_init zev_sem_wait zev_sem_post \
         zev_sem_destroy zev_pthread_mutex_init zev_pthread_mutex_lock zev_pthread_mutex_unlock \
         zev_pthread_mutex_destroy zev_Sleep gCtrlList gpProcessLibCommand gStartTime ghReadMutex \
         qzCollectorFailures qzControllerIds; do
  grep -qx "$s" <<<"$syms" || { echo "missing plain symbol $s"; fail=1; }
done
[ $fail -eq 0 ] && echo "plug-in ELF checks passed"
exit $fail
