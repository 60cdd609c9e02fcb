// A physical drive behind a controller: identity, error counters, firmware
// state, sizes, enclosure position, ports, SAS addresses, encryption flags,
// the background operation running on it and the operations it allows.
// Every getter answers -1 for a name it lacks.
#ifndef CDEVICE_H
#define CDEVICE_H

#include "QzObject.h"

class CDevice : public QzObject<CDevice, QzAnswerMinusOne, QzAnswerMinusOne> {
#define QZ_CLASS CDevice
#define QZ_SIZE_I386 984
#include "QzDeclareObject.h"
};

#endif
