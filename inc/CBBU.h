// Battery backup unit of one controller. Read-only; answers 1 for every
// name, null included, delivering a value only for its own attributes.
#ifndef CBBU_H
#define CBBU_H

#include "QzObject.h"

class CBBU : public QzObject<CBBU, QzAnswerOne> {
#define QZ_CLASS CBBU
#define QZ_SIZE_I386 548
#include "QzDeclareObject.h"
};

#endif
