/*
 * Builds the version record from two texts.
 */
#include "CVersionInfo.h"

#define QZ_CLASS CVersionInfo
#include "QzDefineTable.h"

CVersionInfo::CVersionInfo(const char* param1, const char* param2)
{
    // Defaults come first so they cannot overwrite the copied versions.
    qzSetDefaults();
    qzCopyText(m_szAgentModuleVersion, sizeof m_szAgentModuleVersion, param1);
    qzCopyText(m_szMibVersion, sizeof m_szMibVersion, param2);
}
