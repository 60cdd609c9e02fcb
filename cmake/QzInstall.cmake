# Install layout. Components: "runtime" (the plug-in's SONAME file), "dev"
# (headers and the development symlink), "tools" (qzhost, qzagentd, MIB
# files, manual pages, systemd unit, alerting rules). The simulator is a development tool
# and is not installed.
include(GNUInstallDirs)

# The plug-in in the library directory of its architecture
# (/usr/lib/<triplet> under /usr on Debian).
install(TARGETS sas_qz_objects
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)

# What an agent compiles against, and no more: the holder and object base
# classes, the trap record, the catalog and the lists it expands, the entry
# points' fixed results, the storage library names and the lock contracts
# the holder states. The storage records
# (inc/kovanaqz) are the plug-in's own business and are not installed.
set(QZ_INCLUDE_DEST ${CMAKE_INSTALL_INCLUDEDIR}/sas_qz_objects)
file(GLOB QZ_DEF_LISTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/inc/*.def)
install(FILES
          ${PROJECT_SOURCE_DIR}/inc/CBaseHolder.h
          ${PROJECT_SOURCE_DIR}/inc/CEventInfo.h
          ${PROJECT_SOURCE_DIR}/inc/QzLocks.h
          ${PROJECT_SOURCE_DIR}/inc/QzCatalog.h
          ${PROJECT_SOURCE_DIR}/inc/QzStatus.h
          ${PROJECT_SOURCE_DIR}/inc/QzStorageLibraries.h
          ${PROJECT_SOURCE_DIR}/inc/QzAttributes.h
          ${PROJECT_SOURCE_DIR}/inc/QzAttrBegin.h
          ${PROJECT_SOURCE_DIR}/inc/QzAttrEnd.h
          ${PROJECT_SOURCE_DIR}/inc/QzText.h
          ${QZ_DEF_LISTS}
        DESTINATION ${QZ_INCLUDE_DEST} COMPONENT dev)

# Host tools.
install(TARGETS qzhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/man/qzhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

# Alerting rules for Prometheus, loaded from where the package puts them.
install(FILES ${PROJECT_SOURCE_DIR}/monitoring/prometheus/qz-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qz-tools/prometheus COMPONENT tools)

file(GLOB QZ_MIB_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/mib/*MIB*)
if(QZ_MIB_FILES)
  install(FILES ${QZ_MIB_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/snmp/mibs COMPONENT tools)
endif()

if(TARGET qzagentd)
  install(TARGETS qzagentd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/man/qzagentd.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT tools)
  # Debian keeps units of packages in /lib/systemd/system.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(QZ_UNIT_DIR_DEFAULT /lib/systemd/system)
  else()
    set(QZ_UNIT_DIR_DEFAULT ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  endif()
  set(QZ_SYSTEMD_UNIT_DIR ${QZ_UNIT_DIR_DEFAULT} CACHE PATH "Where the systemd unit of qzagentd goes")
  configure_file(${PROJECT_SOURCE_DIR}/systemd/qzagentd.service.in ${CMAKE_BINARY_DIR}/qzagentd.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/qzagentd.service DESTINATION ${QZ_SYSTEMD_UNIT_DIR} COMPONENT tools)
  # What a stock snmpd needs to accept qzagentd: a drop-in that opens an
  # AgentX socket for the qzagent group and shows the tables to the stock
  # read-only view, and the socket's directory.
  file(STRINGS ${PROJECT_SOURCE_DIR}/host/qzmib.h QZ_ENTERPRISE REGEX "unsigned kEnterprise = [0-9]+")
  string(REGEX REPLACE ".*kEnterprise = ([0-9]+).*" "\\1" QZ_ENTERPRISE "${QZ_ENTERPRISE}")
  if(NOT QZ_ENTERPRISE MATCHES "^[0-9]+$")
    message(FATAL_ERROR "host/qzmib.h: kEnterprise not found")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/snmpd/qz-tools.conf.in ${CMAKE_BINARY_DIR}/snmpd-qz-tools.conf @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/snmpd-qz-tools.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/snmp/snmpd.conf.d
          RENAME qz-tools.conf COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/systemd/qz-tools.tmpfiles DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d
          RENAME qz-tools.conf COMPONENT tools)
endif()
