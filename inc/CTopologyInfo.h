// The SAS topology below a controller: published devices (head, expanders,
// end devices) and their connected phys, plus two node classes that no
// registry holder publishes. All four answer -1 for a name they lack.
#ifndef CTOPOLOGYINFO_H
#define CTOPOLOGYINFO_H

#include "QzObject.h"

// One device of the topology: the controller itself (head), an expander or
// an end device.
class CTopoDevInfo : public QzObject<CTopoDevInfo, QzAnswerMinusOne> {
#define QZ_CLASS CTopoDevInfo
#define QZ_SIZE_I386 220
#include "QzDeclareObject.h"
};

// One connected phy of a published device. It has no text attribute, but
// "m_nDeviceOffset" is answered as text too.
class CPhyInfo : public QzObject<CPhyInfo, QzAnswerMinusOne> {
#define QZ_CLASS CPhyInfo
#define QZ_SIZE_I386 32
#include "QzDeclareObject.h"
    int getValueByName(char* attributeName, char* strval) override;
    using QzBase::getValueByName;
};

class CNodeInfo : public QzObject<CNodeInfo, QzAnswerMinusOne> {
#define QZ_CLASS CNodeInfo
#define QZ_SIZE_I386 160
#include "QzDeclareObject.h"
};

class CEndNodeInfo : public QzObject<CEndNodeInfo, QzAnswerMinusOne> {
#define QZ_CLASS CEndNodeInfo
#define QZ_SIZE_I386 216
#include "QzDeclareObject.h"
};

#endif
