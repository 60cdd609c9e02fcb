// Attribute tables. Each object class lists its attributes once, in a .def
// file of QZ_INT / QZ_TEXT / QZ_FLOAT / QZ_BASE_INT / QZ_BASE_INT_AS lines;
// the helper headers expand that list into the class's fields, its
// constructor defaults and a hash table, built at compile time, that the
// generic getters of QzObject.h search: a name costs one hash and, as a
// rule, one comparison. QzObject.h shows how a class is declared.
//
// QZ_INT(name, default)          32-bit signed integer field
// QZ_TEXT(name, width, default)  char[width] field, terminated
// QZ_FLOAT(name, default)        float field
// QZ_BASE_INT(name)              integer field inherited from CBaseObj
// QZ_BASE_INT_AS(name, field)    the inherited integer `field` under another
//                                attribute name
// A reader of a list defines the kinds it needs; the others fall back to
// the generic QZ_ATTR(name, kind) (QzAttrBegin.h).
#ifndef QZ_ATTRIBUTES_H
#define QZ_ATTRIBUTES_H

#include <stdint.h>
#include <string.h>

#include "QzText.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the name hash reads words little-endian");

enum QzAttrKind : unsigned char { QZ_KIND_INT, QZ_KIND_TEXT, QZ_KIND_FLOAT };

// The list of a class by its name: QZ_DEF_OF(CFoo) is "CFoo.def".
#define QZ_DEF_STR_(x) #x
#define QZ_DEF_STR(x) QZ_DEF_STR_(x)
#define QZ_DEF_OF(cls) QZ_DEF_STR(cls.def)

// Longest attribute name the tables take; longer names are in no table.
#define QZ_ATTR_NAME_MAX 255

constexpr size_t qzNameLength(const char* s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// Hash of a name of `len` bytes. Every name starts "m_": a name of six or
// more bytes is hashed from its length and three 4-byte little-endian
// windows (after the "m_", the middle, the end), mixed independently so
// that the multiplies overlap; a shorter one byte by byte. The
// compile-time and the run-time form agree.
constexpr uint32_t qzMix(uint32_t a, uint32_t b, uint32_t c, uint32_t len)
{
    uint32_t h = (a * 0x9E3779B1u) ^ (b * 0x85EBCA77u) ^ (c * 0xC2B2AE3Du) ^ (len * 0x27D4EB2Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

constexpr uint32_t qzWordConst(const char* s, size_t at)
{
    return (uint32_t)(unsigned char)s[at] | (uint32_t)(unsigned char)s[at + 1] << 8 |
           (uint32_t)(unsigned char)s[at + 2] << 16 | (uint32_t)(unsigned char)s[at + 3] << 24;
}

constexpr uint32_t qzShortHash(const char* s, size_t len)
{
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < len; i++)
        h = (h ^ (unsigned char)s[i]) * 0x01000193u;
    return qzMix(h, 0, 0, (uint32_t)len);
}

constexpr uint32_t qzNameHashConst(const char* s, size_t len)
{
    if (len < 6)
        return qzShortHash(s, len);
    return qzMix(qzWordConst(s, 2), qzWordConst(s, len / 2 - 2), qzWordConst(s, len - 4), (uint32_t)len);
}

inline uint32_t qzWord(const char* s)
{
    uint32_t w;
    memcpy(&w, s, 4);
    return w;
}

inline uint32_t qzNameHash(const char* s, size_t len)
{
    if (len < 6)
        return qzShortHash(s, len);
    return qzMix(qzWord(s + 2), qzWord(s + len / 2 - 2), qzWord(s + len - 4), (uint32_t)len);
}

constexpr size_t qzSlotsFor(size_t n)
{
    size_t slots = 8;
    while (slots < 4 * n)
        slots *= 2;
    return slots;
}

// Open addressing over a power-of-two table at most a quarter full:
// slot holds 1 + the name's position in the list, 0 when free.
template <size_t N>
struct QzNameIndex {
    static constexpr size_t kSlots = qzSlotsFor(N);
    uint16_t slot[kSlots];

    constexpr explicit QzNameIndex(const char* const (&names)[N]) : slot{}
    {
        for (size_t i = 0; i < N; i++) {
            if (qzNameLength(names[i]) > QZ_ATTR_NAME_MAX)
                throw "attribute name too long";
            size_t j = qzNameHashConst(names[i], qzNameLength(names[i])) & (kSlots - 1);
            while (slot[j])
                j = (j + 1) & (kSlots - 1);
            slot[j] = (uint16_t)(i + 1);
        }
    }
};

template <class T>
struct QzAttr {
    const char* name;
    unsigned char len;
    QzAttrKind kind;
    unsigned width;
    int T::*pInt;
    float T::*pFloat;
    char* (*pText)(T&);
};

template <class T>
class QzAttrTable {
public:
    constexpr QzAttrTable(const QzAttr<T>* list, size_t count, const uint16_t* slots, size_t slotCount)
        : m_list(list), m_count(count), m_slots(slots), m_mask(slotCount - 1)
    {
    }

    const QzAttr<T>* find(const char* name, QzAttrKind kind) const
    {
        if (!name)
            return nullptr;
        size_t len = strlen(name);
        if (len > QZ_ATTR_NAME_MAX)
            return nullptr;
        for (size_t j = qzNameHash(name, len) & m_mask;; j = (j + 1) & m_mask) {
            uint16_t s = m_slots[j];
            if (!s)
                return nullptr;
            const QzAttr<T>& a = m_list[s - 1];
            if (a.len == len && memcmp(a.name, name, len) == 0)
                return a.kind == kind ? &a : nullptr;
        }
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

    size_t size() const { return m_count; }
    // The attributes in the order of the list.
    const QzAttr<T>* begin() const { return m_list; }
    const QzAttr<T>* end() const { return m_list + m_count; }

private:
    const QzAttr<T>* m_list;
    size_t m_count;
    const uint16_t* m_slots;
    size_t m_mask;
};

// Sets a text field to its default, the rest of the field zero.
inline void qzSetDefaultText(char* field, size_t width, const char* def)
{
    qzCopyText(field, width, def);
}

#endif
