// Descriptive object of the agent module: MIB version, module name and
// version, release date. No integer attribute: every name answers 1 on both
// getters, null included, delivering a value only for its own texts.
#ifndef CVERSIONINFO_H
#define CVERSIONINFO_H

#include "QzObject.h"

class CVersionInfo : public QzObject<CVersionInfo, QzAnswerOne> {
#define QZ_CLASS CVersionInfo
#define QZ_SIZE_I386 104
#define QZ_OWN_CONSTRUCTOR
#include "QzDeclareObject.h"
    // Module version, then MIB version; each cut to 23 characters.
    CVersionInfo(const char* param1, const char* param2);
};

#endif
