// A virtual drive (logical drive of the firmware) and one span of it.
#ifndef CVIRTUALDEV_H
#define CVIRTUALDEV_H

#include "QzObject.h"

// Strict, but the float getter answers 1 for any non-null name.
class CVirtualDev : public QzObject<CVirtualDev, QzAnswerMinusOne, QzAnswerOneIfNamed> {
#define QZ_CLASS CVirtualDev
#define QZ_SIZE_I386 1736
#include "QzDeclareObject.h"
    // "m_ndiskCachePolicy" (0, 1 or 2) only: 0 written, -1 refused name or
    // value (nothing sent), 1 refused by the storage library.
    int setValueByName(char* attributeName, int val) override;
    using CBaseObj::setValueByName;
};

// Answers 1 for any non-null name, a value only for its own attributes.
class CVDSpan : public QzObject<CVDSpan, QzAnswerOneIfNamed> {
#define QZ_CLASS CVDSpan
#define QZ_SIZE_I386 28
#include "QzDeclareObject.h"
    // Knows only "m_nNumBlocks", printed in decimal.
    int getValueByName(char* attributeName, char* strval) override;
    using QzBase::getValueByName;
};

extern "C" {
// Word list of a cache policy byte (at most 59 characters).
void fillCachePolicy(char* avdString, unsigned char l_cachePolicy);
// Read-modify-write of a virtual drive's disk cache policy: the drive with
// target id iVDID on the controller at position iControllerID of
// gCtrlList. 0 on success, 1 on any failure.
int SetVDDiskCachePolicy(int iVal, int iControllerID, int iVDID);
}

#endif
