// A hot spare drive, dedicated to arrays or global. Answers 1 for any
// non-null name, a value only for its own attributes.
#ifndef CSPAREINFO_H
#define CSPAREINFO_H

#include "QzObject.h"

class CSpareInfo : public QzObject<CSpareInfo, QzAnswerOneIfNamed> {
#define QZ_CLASS CSpareInfo
#define QZ_SIZE_I386 276
#include "QzDeclareObject.h"
};

#endif
