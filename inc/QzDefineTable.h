// Expands the .def file named by QZ_DEF into QZ_CLASS::attributes(), the
// sorted lookup table of the class.
#define QZ_INT(n, d) {#n, QZ_KIND_INT, 0, &QZ_CLASS::n, nullptr, nullptr},
#define QZ_BASE_INT(n) {#n, QZ_KIND_INT, 0, static_cast<int QZ_CLASS::*>(&CBaseObj::n), nullptr, nullptr},
#define QZ_BASE_INT_AS(n, f) {#n, QZ_KIND_INT, 0, static_cast<int QZ_CLASS::*>(&CBaseObj::f), nullptr, nullptr},
#define QZ_TEXT(n, w, d) {#n, QZ_KIND_TEXT, w, nullptr, nullptr, [](QZ_CLASS& o) -> char* { return o.n; }},
#define QZ_FLOAT(n, d) {#n, QZ_KIND_FLOAT, 0, nullptr, &QZ_CLASS::n, nullptr},
const QzAttrTable<QZ_CLASS>& QZ_CLASS::attributes()
{
    static const QzAttr<QZ_CLASS> list[] = {
#include QZ_DEF
    };
    static const QzAttrTable<QZ_CLASS> table(list);
    return table;
}
#undef QZ_INT
#undef QZ_TEXT
#undef QZ_FLOAT
#undef QZ_BASE_INT
#undef QZ_BASE_INT_AS
#undef QZ_DEF
#undef QZ_CLASS
