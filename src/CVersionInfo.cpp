#include "CVersionInfo.h"

#define QZ_CLASS CVersionInfo
#define QZ_DEF "CVersionInfo.def"
#include "QzDefineTable.h"

CVersionInfo::CVersionInfo(const char* param1, const char* param2)
{
#define QZ_DEF "CVersionInfo.def"
#include "QzSetDefaults.h"
    qzCopyText(m_szAgentModuleVersion, sizeof m_szAgentModuleVersion, param1);
    qzCopyText(m_szMibVersion, sizeof m_szMibVersion, param2);
}

// The class has no integer attribute: every name answers 1, val untouched.
int CVersionInfo::getValueByName(char*, int&) { return 1; }

int CVersionInfo::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, 1);
}
