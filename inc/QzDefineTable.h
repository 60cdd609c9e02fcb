// Expands the list of the object class QZ_CLASS (QZ_DEF, by default
// "QZ_CLASS.def") into QZ_CLASS::attributes(), the look-up table of the
// class built at compile time, and QZ_CLASS::qzSetDefaults(). The name pass
// reads every kind of line through QZ_ATTR; the entry pass names the field
// of each kind (QZ_BASE_INT falls back to QZ_BASE_INT_AS).
#ifndef QZ_DEF
#define QZ_DEF QZ_DEF_OF(QZ_CLASS)
#endif
#define QZ_ATTR(n, kind) #n,
const QzAttrTable<QZ_CLASS>& QZ_CLASS::attributes()
{
    static constexpr const char* names[] = {
#include QZ_DEF
    };
#undef QZ_ATTR
#define QZ_INT(n, d) {#n, qzNameLength(#n), QZ_KIND_INT, 0, &QZ_CLASS::n, nullptr, nullptr},
#define QZ_BASE_INT_AS(n, f) {#n, qzNameLength(#n), QZ_KIND_INT, 0, static_cast<int QZ_CLASS::*>(&CBaseObj::f), nullptr, nullptr},
#define QZ_TEXT(n, w, d) {#n, qzNameLength(#n), QZ_KIND_TEXT, w, nullptr, nullptr, [](QZ_CLASS& o) -> char* { return o.n; }},
#define QZ_FLOAT(n, d) {#n, qzNameLength(#n), QZ_KIND_FLOAT, 0, nullptr, &QZ_CLASS::n, nullptr},
    static constexpr QzAttr<QZ_CLASS> list[] = {
#include QZ_DEF
    };
#undef QZ_INT
#undef QZ_BASE_INT_AS
#undef QZ_TEXT
#undef QZ_FLOAT
    constexpr size_t count = sizeof list / sizeof list[0];
    static_assert(sizeof names / sizeof names[0] == count, "one name per attribute");
    static_assert(count < 65535, "slot numbers are 16-bit");
    static constexpr QzNameIndex<count> index(names);
    static constexpr QzAttrTable<QZ_CLASS> table(list, count, index.slot, QzNameIndex<count>::kSlots);
    return table;
}

void QZ_CLASS::qzSetDefaults()
{
#include "QzSetDefaults.h"
}
#undef QZ_CLASS
