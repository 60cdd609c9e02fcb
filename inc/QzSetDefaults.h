// Expands the .def file named by QZ_DEF into assignments of the defaults
// (inside a constructor body).
#define QZ_INT(n, d) n = (d);
#define QZ_TEXT(n, w, d) qzSetDefaultText(n, sizeof n, d);
#define QZ_FLOAT(n, d) n = (d);
#define QZ_BASE_INT(n)
#define QZ_BASE_INT_AS(n, f)
#include QZ_DEF
#undef QZ_INT
#undef QZ_TEXT
#undef QZ_FLOAT
#undef QZ_BASE_INT
#undef QZ_BASE_INT_AS
#undef QZ_DEF
