// Expands the .def file named by QZ_DEF into member declarations. Only the
// class's own fields are declared: inherited ones (QZ_BASE_INT,
// QZ_BASE_INT_AS) and any other kind of line fall back to nothing
// (QzAttrBegin.h).
#define QZ_INT(n, d) int n;
#define QZ_TEXT(n, w, d) char n[w];
#define QZ_FLOAT(n, d) float n;
#include QZ_DEF
#undef QZ_INT
#undef QZ_TEXT
#undef QZ_FLOAT
#undef QZ_DEF
