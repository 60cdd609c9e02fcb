// Expands the .def file named by QZ_DEF into member declarations.
#define QZ_INT(n, d) int n;
#define QZ_TEXT(n, w, d) char n[w];
#define QZ_FLOAT(n, d) float n;
#define QZ_BASE_INT(n)
#define QZ_BASE_INT_AS(n, f)
#include QZ_DEF
#undef QZ_INT
#undef QZ_TEXT
#undef QZ_FLOAT
#undef QZ_BASE_INT
#undef QZ_BASE_INT_AS
#undef QZ_DEF
