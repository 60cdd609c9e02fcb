// The SAS topology below a controller: published devices (head, expanders,
// end devices) and their connected phys, plus two node classes that no
// registry holder publishes.
#ifndef CTOPOLOGYINFO_H
#define CTOPOLOGYINFO_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

#define QZ_TOPOLOGY_CLASS(cls)                                      \
    class cls : public CBaseObj {                                   \
    public:                                                         \
        cls();                                                      \
        cls(const cls&) = default;                                  \
        cls& operator=(const cls&) = default;                       \
        ~cls() override {}                                          \
        int getValueByName(char* attributeName, int& val) override; \
        int getValueByName(char* attributeName, char* strval) override; \
        using CBaseObj::getValueByName;                             \
        static const QzAttrTable<cls>& attributes();

// One device of the topology: the controller itself (head), an expander or
// an end device.
QZ_TOPOLOGY_CLASS(CTopoDevInfo)
#define QZ_DEF "CTopoDevInfo.def"
#include "QzDeclareFields.h"
};

// One connected phy of a published device.
QZ_TOPOLOGY_CLASS(CPhyInfo)
#define QZ_DEF "CPhyInfo.def"
#include "QzDeclareFields.h"
};

QZ_TOPOLOGY_CLASS(CNodeInfo)
#define QZ_DEF "CNodeInfo.def"
#include "QzDeclareFields.h"
};

QZ_TOPOLOGY_CLASS(CEndNodeInfo)
#define QZ_DEF "CEndNodeInfo.def"
#include "QzDeclareFields.h"
};

#undef QZ_TOPOLOGY_CLASS

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CTopoDevInfo) == 220, "CTopoDevInfo size");
static_assert(sizeof(CPhyInfo) == 32, "CPhyInfo size");
static_assert(sizeof(CNodeInfo) == 160, "CNodeInfo size");
static_assert(sizeof(CEndNodeInfo) == 216, "CEndNodeInfo size");
#endif

#endif
