#include "CBBU.h"

#define QZ_CLASS CBBU
#define QZ_DEF "CBBU.def"
#include "QzDefineTable.h"

int CBBU::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, 1);
}

int CBBU::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, 1);
}
