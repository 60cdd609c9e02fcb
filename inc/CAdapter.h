// Managed object of one RAID controller: identity, versions, interfaces and
// port addresses, capabilities, current settings, counts and status flags.
// Twelve settings can be written back (SetCtrlInfo).
#ifndef CADAPTER_H
#define CADAPTER_H

#include "CBaseHolder.h"
#include "QzAttributes.h"

class CAdapter : public CBaseObj {
public:
#define QZ_DEF "CAdapter.def"
#include "QzDeclareFields.h"

    CAdapter()
    {
#define QZ_DEF "CAdapter.def"
#include "QzSetDefaults.h"
        m_nAdapterID = -1;
    }
    CAdapter(const CAdapter& other) : CBaseObj() { *this = other; }
    CAdapter& operator=(const CAdapter& other);

    int getValueByName(char* attributeName, int& val) override;
    int getValueByName(char* attributeName, char* strval) override;
    using CBaseObj::getValueByName;
    int setValueByName(char* attributeName, int val) override;
    using CBaseObj::setValueByName;

    // Changes one controller setting by a read-modify-write of the
    // controller properties; the object itself is left as it is. 0 when set,
    // -1 when refused, otherwise the storage library's status.
    int SetCtrlInfo(char* attributeName, int val);

    static const QzAttrTable<CAdapter>& attributes();
};

#if defined(__i386__)
// The agent is compiled against these object sizes.
static_assert(sizeof(CAdapter) == 3164, "CAdapter size");
#endif

#endif
