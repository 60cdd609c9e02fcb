// The holders read by the metrics table (qzmetricstable.h) and written as
// the holders' families of the page.
#ifndef QZMETRICSCOLLECTOR_H
#define QZMETRICSCOLLECTOR_H

#include "qzmetricswriter.h"

class CBaseHolder;

// Reads the holders on every page: nothing is cached, so a scrape sees
// what the plug-in published last.
class QzHolderCollector {
public:
    // lookup is the plug-in's getObjectHolderByName_c; null: no holders.
    explicit QzHolderCollector(CBaseHolder* (*lookup)(char*)) : m_lookup(lookup) {}

    void collect(qzm::Page& page) const;

private:
    CBaseHolder* (*m_lookup)(char*);
};

#endif
