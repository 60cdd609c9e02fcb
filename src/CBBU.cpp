/*
 * Expands the shared QzDefineTable.h for CBBU, named through QZ_CLASS beforehand.
 */
#include "CBBU.h"

#define QZ_CLASS CBBU
#include "QzDefineTable.h"
