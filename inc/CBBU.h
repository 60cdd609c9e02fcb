// Battery backup unit of one controller. Read-only; answers 1 for every
// name, delivering a value only for its own attributes.
#ifndef CBBU_H
#define CBBU_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CBBU : public CBaseObj {
public:
#define QZ_DEF "CBBU.def"
#include "QzDeclareFields.h"

    CBBU()
    {
#define QZ_DEF "CBBU.def"
#include "QzSetDefaults.h"
    }
    CBBU(const CBBU&) = default;
    CBBU& operator=(const CBBU&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;

    static const QzAttrTable<CBBU>& attributes();
};

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CBBU) == 548, "CBBU size");
#endif

#endif
