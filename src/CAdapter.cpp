#include "CAdapter.h"

#include <string.h>

#define QZ_CLASS CAdapter
#include "QzDefineTable.h"

CAdapter& CAdapter::operator=(const CAdapter& other)
{
    if (this == &other)
        return *this;
    // The inherited fields, then the class's own: integers by value, texts
    // up to and including their terminator (an unterminated text is cut to
    // its field).
    CBaseObj::operator=(other);
#define QZ_INT(n, d) n = other.n;
#define QZ_TEXT(n, w, d) qzCopyText(n, sizeof n, other.n, sizeof other.n);
#define QZ_FLOAT(n, d) n = other.n;
#include "CAdapter.def"
#undef QZ_INT
#undef QZ_TEXT
#undef QZ_FLOAT
    return *this;
}

int CAdapter::setValueByName(char* attributeName, int val) { return SetCtrlInfo(attributeName, val); }
