// A physical drive behind a controller: identity, error counters, firmware
// state, sizes, enclosure position, ports, SAS addresses, encryption flags,
// the background operation running on it and the operations it allows.
#ifndef CDEVICE_H
#define CDEVICE_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CDevice : public CBaseObj {
public:
#define QZ_DEF "CDevice.def"
#include "QzDeclareFields.h"

    CDevice()
    {
#define QZ_DEF "CDevice.def"
#include "QzSetDefaults.h"
    }
    CDevice(const CDevice&) = default;
    CDevice& operator=(const CDevice&) = default;

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    int getValueByName(char* attributeName, float& val) override;

    static const QzAttrTable<CDevice>& attributes();
};

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CDevice) == 984, "CDevice size");
#endif

#endif
