// Expands the .def file named by QZ_DEF into assignments of the defaults
// (inside a constructor body). Inherited fields keep what CBaseObj set; any
// other kind of line falls back to nothing (QzAttrBegin.h).
#define QZ_INT(n, d) n = (d);
#define QZ_TEXT(n, w, d) qzSetDefaultText(n, sizeof n, d);
#define QZ_FLOAT(n, d) n = (d);
#include QZ_DEF
#undef QZ_INT
#undef QZ_TEXT
#undef QZ_FLOAT
#undef QZ_DEF
