// Managed object of one RAID controller: identity, versions, interfaces and
// port addresses, capabilities, current settings, counts and status flags.
// Twelve settings can be written back (SetCtrlInfo).
#ifndef CADAPTER_H
#define CADAPTER_H

#include "QzObject.h"

class CAdapter : public QzObject<CAdapter, QzAnswerMinusOne> {
#define QZ_CLASS CAdapter
#define QZ_SIZE_I386 3164
#define QZ_OWN_COPY
#include "QzDeclareObject.h"
    CAdapter(const CAdapter& other) : QzBase() { *this = other; }
    // Texts are copied up to their terminator.
    CAdapter& operator=(const CAdapter& other);

    int setValueByName(char* attributeName, int val) override;
    using CBaseObj::setValueByName;

    // Changes one controller setting by a read-modify-write of the
    // controller properties; the object itself is left as it is. 0 when set,
    // -1 when refused, otherwise the storage library's status.
    int SetCtrlInfo(char* attributeName, int val);
};

#endif
