#include "CAdapter.h"

#include <string.h>

#define QZ_CLASS CAdapter
#define QZ_DEF "CAdapter.def"
#include "QzDefineTable.h"

CAdapter& CAdapter::operator=(const CAdapter& other)
{
    if (this == &other)
        return *this;
    // Integers by value, texts up to and including their terminator (an
    // unterminated text is cut to its field).
#define QZ_BASE_INT(n) n = other.n;
#define QZ_INT(n, d) n = other.n;
#define QZ_TEXT(n, w, d) qzCopyText(n, sizeof n, other.n, sizeof other.n);
#define QZ_FLOAT(n, d) n = other.n;
#include "CAdapter.def"
#undef QZ_BASE_INT
#undef QZ_INT
#undef QZ_TEXT
#undef QZ_FLOAT
    return *this;
}

int CAdapter::getValueByName(char* attributeName, int& val)
{
    return attributes().getInt(*this, attributeName, val, -1);
}

int CAdapter::getValueByName(char* attributeName, char* strval)
{
    return attributes().getText(*this, attributeName, strval, -1);
}

int CAdapter::setValueByName(char* attributeName, int val) { return SetCtrlInfo(attributeName, val); }
