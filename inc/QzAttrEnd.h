// Closes an attribute list: undefines the stand-ins QzAttrBegin.h defined.
#ifdef QZ_ATTR_FALLBACK_ATTR
#undef QZ_ATTR
#undef QZ_ATTR_FALLBACK_ATTR
#endif
#ifdef QZ_ATTR_FALLBACK_INT
#undef QZ_INT
#undef QZ_ATTR_FALLBACK_INT
#endif
#ifdef QZ_ATTR_FALLBACK_BASE_INT
#undef QZ_BASE_INT
#undef QZ_ATTR_FALLBACK_BASE_INT
#endif
#ifdef QZ_ATTR_FALLBACK_BASE_INT_AS
#undef QZ_BASE_INT_AS
#undef QZ_ATTR_FALLBACK_BASE_INT_AS
#endif
#ifdef QZ_ATTR_FALLBACK_TEXT
#undef QZ_TEXT
#undef QZ_ATTR_FALLBACK_TEXT
#endif
#ifdef QZ_ATTR_FALLBACK_FLOAT
#undef QZ_FLOAT
#undef QZ_ATTR_FALLBACK_FLOAT
#endif
