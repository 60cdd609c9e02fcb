// The body of the object class QZ_CLASS, expanded from its list (QZ_DEF, by
// default "QZ_CLASS.def"), inside the class: the fields, a default
// constructor that sets the defaults (unless QZ_OWN_CONSTRUCTOR), the
// memberwise copy (unless QZ_OWN_COPY), and the declarations of the table
// and of qzSetDefaults(), which QzDefineTable.h defines. QZ_SIZE_I386 is the
// object's size on i386, which the agent is compiled against. Leaves the
// class in its public section; QZ_CLASS, QZ_DEF, QZ_SIZE_I386 and the
// options are undefined after it. No include guard: read once per class.
public:
#ifndef QZ_DEF
#define QZ_DEF QZ_DEF_OF(QZ_CLASS)
#endif
#include "QzDeclareFields.h"

#ifndef QZ_OWN_CONSTRUCTOR
    QZ_CLASS() { qzSetDefaults(); }
#endif
#ifndef QZ_OWN_COPY
    QZ_CLASS(const QZ_CLASS&) = default;
    QZ_CLASS& operator=(const QZ_CLASS&) = default;
#endif
    static const QzAttrTable<QZ_CLASS>& attributes();
    // Sets every field of the list to its default.
    void qzSetDefaults();
    static_assert(sizeof(QzBase) == sizeof(CBaseObj), "the object base adds no data");
#if defined(__i386__)
    // A member function's body sees the class complete.
    static void qzCheckSize() { static_assert(sizeof(QZ_CLASS) == QZ_SIZE_I386, QZ_DEF_STR(QZ_CLASS) " size on i386"); }
#endif
#undef QZ_SIZE_I386
#undef QZ_OWN_CONSTRUCTOR
#undef QZ_OWN_COPY
#undef QZ_CLASS
