#include "CSpareInfo.h"

#define QZ_CLASS CSpareInfo
#define QZ_DEF "CSpareInfo.def"
#include "QzDefineTable.h"

// Lenient: any non-null name answers 1, the output untouched when unknown.
int CSpareInfo::getValueByName(char* attributeName, int& val)
{
    if (!attributeName)
        return -1;
    attributes().getInt(*this, attributeName, val, 1);
    return 1;
}

int CSpareInfo::getValueByName(char* attributeName, char* strval)
{
    if (!attributeName)
        return -1;
    attributes().getText(*this, attributeName, strval, 1);
    return 1;
}
