// The metrics collector's integer read until it reads through qzreader.h:
// the battery keeper's read, which never waits for a battery re-read.
#ifndef QZNOWAIT_H
#define QZNOWAIT_H

#include "qzreader.h"

inline int qzNoWaitInt(CBaseHolder* h, int index, const char* name, int& v)
{
    return QzBatteryKeeper::instance().readInt(h, index, name, v);
}

#endif
