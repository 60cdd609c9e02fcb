// An array: a group of physical drives that virtual drives are carved from.
// Answers 1 for any non-null name, a value only for its own attributes.
#ifndef CARRAYINFO_H
#define CARRAYINFO_H

#include "QzObject.h"

class CArrayInfo : public QzObject<CArrayInfo, QzAnswerOneIfNamed> {
#define QZ_CLASS CArrayInfo
#define QZ_SIZE_I386 152
#include "QzDeclareObject.h"
};

#endif
