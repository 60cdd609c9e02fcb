// Attribute tables. Each object class lists its attributes once, in a .def
// file of QZ_INT / QZ_TEXT / QZ_FLOAT / QZ_BASE_INT lines; the helper headers
// below expand that list into the class's fields, its constructor defaults
// and a sorted lookup table that the generic getters search.
//
//   class CFoo : public CBaseObj {
//   public:
//   #define QZ_DEF "CFoo.def"
//   #include "QzDeclareFields.h"
//       CFoo() {
//   #define QZ_DEF "CFoo.def"
//   #include "QzSetDefaults.h"
//       }
//       static const QzAttrTable<CFoo>& attributes();
//   };
//   // in CFoo.cpp:
//   #define QZ_CLASS CFoo
//   #define QZ_DEF "CFoo.def"
//   #include "QzDefineTable.h"
//
// QZ_INT(name, default)          32-bit signed integer field
// QZ_TEXT(name, width, default)  char[width] field, terminated
// QZ_FLOAT(name, default)        float field
// QZ_BASE_INT(name)              integer field inherited from CBaseObj
// QZ_BASE_INT_AS(name, field)    the inherited integer `field` under another
//                                attribute name
#ifndef QZ_ATTRIBUTES_H
#define QZ_ATTRIBUTES_H

#include <string.h>

#include <algorithm>
#include <vector>

#include "QzText.h"

enum QzAttrKind : unsigned char { QZ_KIND_INT, QZ_KIND_TEXT, QZ_KIND_FLOAT };

template <class T>
struct QzAttr {
    const char* name;
    QzAttrKind kind;
    unsigned width;
    int T::*pInt;
    float T::*pFloat;
    char* (*pText)(T&);
};

template <class T>
class QzAttrTable {
public:
    template <size_t N>
    explicit QzAttrTable(const QzAttr<T> (&list)[N]) : m_attrs(list, list + N)
    {
        std::sort(m_attrs.begin(), m_attrs.end(),
                  [](const QzAttr<T>& a, const QzAttr<T>& b) { return strcmp(a.name, b.name) < 0; });
    }

    const QzAttr<T>* find(const char* name, QzAttrKind kind) const
    {
        if (!name)
            return nullptr;
        auto it = std::lower_bound(m_attrs.begin(), m_attrs.end(), name,
                                   [](const QzAttr<T>& a, const char* n) { return strcmp(a.name, n) < 0; });
        if (it == m_attrs.end() || strcmp(it->name, name) != 0 || it->kind != kind)
            return nullptr;
        return &*it;
    }

    // Each getter answers 1 with the value delivered, or `unknown` (the
    // class's answer for a name it lacks) with the output untouched.
    int getInt(const T& obj, const char* name, int& val, int unknown) const
    {
        const QzAttr<T>* a = find(name, QZ_KIND_INT);
        if (!a)
            return unknown;
        val = obj.*(a->pInt);
        return 1;
    }

    int getText(const T& obj, const char* name, char* out, int unknown) const
    {
        const QzAttr<T>* a = find(name, QZ_KIND_TEXT);
        if (!a || !out)
            return unknown;
        const char* field = a->pText(const_cast<T&>(obj));
        size_t n = qzTextLen(field, a->width);
        memcpy(out, field, n);
        out[n] = 0;
        return 1;
    }

    int getFloat(const T& obj, const char* name, float& val, int unknown) const
    {
        const QzAttr<T>* a = find(name, QZ_KIND_FLOAT);
        if (!a)
            return unknown;
        val = obj.*(a->pFloat);
        return 1;
    }

    // Pointers to a field by name, for collectors and tests.
    int* intField(T& obj, const char* name) const
    {
        const QzAttr<T>* a = find(name, QZ_KIND_INT);
        return a ? &(obj.*(a->pInt)) : nullptr;
    }

    char* textField(T& obj, const char* name, unsigned* width = nullptr) const
    {
        const QzAttr<T>* a = find(name, QZ_KIND_TEXT);
        if (!a)
            return nullptr;
        if (width)
            *width = a->width;
        return a->pText(obj);
    }

    size_t size() const { return m_attrs.size(); }

private:
    std::vector<QzAttr<T>> m_attrs;
};

// Sets a text field to its default, the rest of the field zero.
inline void qzSetDefaultText(char* field, size_t width, const char* def)
{
    qzCopyText(field, width, def);
}

#endif
