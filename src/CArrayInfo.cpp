#include "CArrayInfo.h"

#define QZ_CLASS CArrayInfo
#define QZ_DEF "CArrayInfo.def"
#include "QzDefineTable.h"

// Lenient: any non-null name answers 1, the output untouched when unknown.
int CArrayInfo::getValueByName(char* attributeName, int& val)
{
    if (!attributeName)
        return -1;
    attributes().getInt(*this, attributeName, val, 1);
    return 1;
}

int CArrayInfo::getValueByName(char* attributeName, char* strval)
{
    if (!attributeName)
        return -1;
    attributes().getText(*this, attributeName, strval, 1);
    return 1;
}
