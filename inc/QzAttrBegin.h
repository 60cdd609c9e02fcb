// Opens an attribute list (.def). A reader of the list defines the macros
// it needs; QZ_ATTR(name, kind) stands in for each specific one it leaves
// out, and expands to nothing when it is left out too. QZ_BASE_INT(name)
// stands for QZ_BASE_INT_AS(name, name) first. QzAttrEnd.h, at the
// end of the list, undefines what this header defined, so that a reader's
// own macros stay for its next list. No include guard: read once per list.
#ifndef QZ_ATTR
#define QZ_ATTR(name, kind)
#define QZ_ATTR_FALLBACK_ATTR
#endif
#ifndef QZ_INT
#define QZ_INT(name, def) QZ_ATTR(name, QZ_KIND_INT)
#define QZ_ATTR_FALLBACK_INT
#endif
#ifndef QZ_BASE_INT
#define QZ_BASE_INT(name) QZ_BASE_INT_AS(name, name)
#define QZ_ATTR_FALLBACK_BASE_INT
#endif
#ifndef QZ_BASE_INT_AS
#define QZ_BASE_INT_AS(name, field) QZ_ATTR(name, QZ_KIND_INT)
#define QZ_ATTR_FALLBACK_BASE_INT_AS
#endif
#ifndef QZ_TEXT
#define QZ_TEXT(name, width, def) QZ_ATTR(name, QZ_KIND_TEXT)
#define QZ_ATTR_FALLBACK_TEXT
#endif
#ifndef QZ_FLOAT
#define QZ_FLOAT(name, def) QZ_ATTR(name, QZ_KIND_FLOAT)
#define QZ_ATTR_FALLBACK_FLOAT
#endif
