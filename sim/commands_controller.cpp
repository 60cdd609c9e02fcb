// Controller commands: information and properties.
#include "core.h"

namespace kvsim {
namespace {

U32 getCtrlInfo(Request& r)
{
    r.writeRecord(r.ctrl->ctrl.info);
    return KVSIM_ST_OK;
}

U32 getCtrlProperties(Request& r)
{
    r.writeRecord(r.ctrl->ctrl.prop);
    return KVSIM_ST_OK;
}

U32 setCtrlProperties(Request& r)
{
    if (r.size() < sizeof(VX_CTRL_PROP))
        return KVSIM_ST_INVALID_SIZE;
    memcpy(&r.ctrl->ctrl.prop, r.data(), sizeof(VX_CTRL_PROP));
    return KVSIM_ST_OK;
}

}  // namespace

void addControllerCommands(HandlerTable& t)
{
    t[KV_GET_CTRL_INFO] = getCtrlInfo;
    t[KV_GET_CTRL_PROPERTIES] = getCtrlProperties;
    t[KV_SET_CTRL_PROPERTIES] = setCtrlProperties;
}

// "info": fields of VX_CTRL_INFO by name; "properties": fields of
// VX_CTRL_PROP by name. Only the fields bound here can be set.
void parseController(Obj& controller, Controller& c)
{
    VX_CTRL_INFO& info = c.ctrl.info;
    controller.optObj("info", [&](Obj& o) {
        o.text("productName", info.productName, sizeof info.productName);
        o.num("maxPds", info.maxPds);
        o.numAt("hwPresent", &info.hwPresent, sizeof info.hwPresent);
        o.numAt("adapterOperations", &info.adapterOperations, sizeof info.adapterOperations);
    });
    controller.optObj("properties", [&](Obj& o) { o.numAt("seqNum", &c.ctrl.prop.seqNum, 2); });
}

}  // namespace kvsim
