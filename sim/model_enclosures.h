// Simulator model of one controller's enclosures: each enclosure's list
// record and its elements with their status.
#ifndef KVSIM_MODEL_ENCLOSURES_H
#define KVSIM_MODEL_ENCLOSURES_H

#include <string.h>

#include <vector>

#include "kovanaqz/types.h"
#include "kovanaqz/vx.h"

namespace kvsim {

// One element: its 4-byte SES status element and the library's status code.
struct EnclosureElement {
    U8 ses[4] = {0, 0, 0, 0};
    U32 status = 0;
};

struct Enclosure {
    VX_ENCL_INFO info;  // the list record; counts follow the elements unless set
    std::vector<EnclosureElement> slots, powerSupplies, fans, tempSensors, alarms, sims;

    Enclosure()
    {
        memset(&info, 0, sizeof info);
        for (U16& id : info.pdId)
            id = 0xFFFF;
    }
};

struct EnclosureModel {
    std::vector<Enclosure> list;

    Enclosure* find(U16 deviceId)
    {
        for (Enclosure& e : list)
            if (e.info.deviceId == deviceId)
                return &e;
        return nullptr;
    }
};

}  // namespace kvsim

#endif
