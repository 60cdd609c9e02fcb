// Bounded text building for fixed-width attribute fields: never writes past
// the field and always leaves it terminated.
#ifndef QZ_TEXT_H
#define QZ_TEXT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

// Length of a record text that may fill its field without a terminator.
inline size_t qzTextLen(const char* src, size_t srcWidth)
{
    const void* nul = memchr(src, 0, srcWidth);
    return nul ? (size_t)((const char*)nul - src) : srcWidth;
}

// Copies src (at most srcWidth bytes, stopping at its terminator) into a
// zeroed field of dstWidth bytes, cut to dstWidth - 1 characters.
inline void qzCopyText(char* dst, size_t dstWidth, const char* src, size_t srcWidth = (size_t)-1)
{
    if (dstWidth == 0)
        return;
    memset(dst, 0, dstWidth);
    if (!src)
        return;
    size_t n = srcWidth == (size_t)-1 ? strnlen(src, dstWidth - 1) : qzTextLen(src, srcWidth);
    if (n > dstWidth - 1)
        n = dstWidth - 1;
    memcpy(dst, src, n);
}

// Appender over a fixed buffer. The buffer is zeroed on construction; every
// append either cuts at the end of the buffer (append, appendf) or leaves out
// what does not fit whole (appendWhole, appendWholef).
class QzText {
public:
    QzText(char* buf, size_t cap) : m_buf(buf), m_cap(cap), m_used(0)
    {
        if (m_cap)
            memset(m_buf, 0, m_cap);
    }

    // Room for characters, the terminator excluded.
    size_t room() const { return m_cap ? m_cap - 1 - m_used : 0; }
    size_t length() const { return m_used; }
    const char* str() const { return m_buf; }
    bool full() const { return room() == 0; }

    void append(const char* s, size_t n = (size_t)-1)
    {
        if (!s)
            return;
        if (n == (size_t)-1)
            n = strlen(s);
        else
            n = qzTextLen(s, n);
        if (n > room())
            n = room();
        memcpy(m_buf + m_used, s, n);
        m_used += n;
        if (m_cap)
            m_buf[m_used] = 0;
    }

    // Appends s only when all of it fits; returns whether it did.
    bool appendWhole(const char* s)
    {
        if (!s)
            return true;
        size_t n = strlen(s);
        if (n > room())
            return false;
        append(s, n);
        return true;
    }

    void appendf(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char tmp[1024];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(tmp, sizeof tmp, fmt, ap);
        va_end(ap);
        append(tmp);
    }

    bool appendWholef(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char tmp[1024];
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
        va_end(ap);
        if (n < 0 || (size_t)n >= sizeof tmp)
            return false;
        return appendWhole(tmp);
    }

private:
    char* m_buf;
    size_t m_cap;
    size_t m_used;
};

#endif
