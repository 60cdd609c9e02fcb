// qzhost events: the daemon's event log, read-only (the daemon may be
// running), each entry with its sequence number.
#ifndef QZEVENTS_H
#define QZEVENTS_H

#include <stdint.h>

#include <string>

// Prints the entries after `since`; 0, or 1 with a message when the log
// cannot be read.
int qzPrintEvents(const std::string& path, uint64_t since, bool json);

#endif
