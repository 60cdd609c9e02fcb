// The Prometheus text format: UTF-8 repair, escaping and number formatting
// of the metrics page (qzmetricswriter.h).
#include "qzmetricswriter.h"

#include <charconv>
#include <cmath>

namespace qzm {

// Label values are UTF-8: bytes that do not form UTF-8 become U+FFFD.
std::string utf8(const char* s)
{
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned char c = *p;
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0;
        for (int k = 1; ok && k < len; k++)
            ok = (p[k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            unsigned cp = c & (0x7F >> len);
            for (int k = 1; k < len; k++)
                cp = (cp << 6) | (p[k] & 0x3F);
            // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
            static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        } else {
            out += "\xEF\xBF\xBD";
            p++;
        }
    }
    return out;
}

std::string utf8(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return utf8(s.c_str());
    return s;
}

char* escape(char* out, const char* v, size_t n, Escape mode)
{
    const bool quote = mode == Escape::LabelValue;
    for (const char* end = v + n; v < end; v++) {
        char c = *v;
        if (c == '\\' || c == '\n' || (quote && c == '"')) {
            *out++ = '\\';
            c = c == '\n' ? 'n' : c;
        }
        *out++ = c;
    }
    return out;
}

void appendEscaped(std::string& out, const char* v, size_t n, Escape mode)
{
    // Most texts need no escape: they are appended as they are.
    size_t plain = 0;
    while (plain < n && v[plain] != '\\' && v[plain] != '\n' && (mode == Escape::Help || v[plain] != '"'))
        plain++;
    out.append(v, plain);
    if (plain == n)
        return;
    size_t at = out.size();
    out.resize(at + 2 * (n - plain));
    out.resize((size_t)(escape(&out[at], v + plain, n - plain, mode) - out.data()));
}

// Writes an integer at the end of buf (which has room for 24 characters)
// and returns where it starts.
static char* formatInt(long long v, char* end)
{
    char* p = end;
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    // Most values fit 32 bits: no 64-bit division for them.
    unsigned long w;
    while (u > 0xFFFFFFFFull) {
        *--p = (char)('0' + u % 10);
        u /= 10;
    }
    w = (unsigned long)u;
    do {
        *--p = (char)('0' + w % 10);
        w /= 10;
    } while (w);
    if (v < 0)
        *--p = '-';
    return p;
}

// Writes a value into buf (64 characters); returns its length.
size_t formatValue(const Value& v, char* buf)
{
    if (v.kind == Value::Int) {
        char tmp[32];
        char* e = tmp + sizeof tmp;
        char* p = formatInt(v.i, e);
        memcpy(buf, p, (size_t)(e - p));
        return (size_t)(e - p);
    }
    double d = v.d;
    if (std::isnan(d)) {
        memcpy(buf, "NaN", 3);
        return 3;
    }
    if (std::isinf(d)) {
        memcpy(buf, d > 0 ? "+Inf" : "-Inf", 4);
        return 4;
    }
    if (std::fabs(d) < 9007199254740992.0 && isWhole(d))
        return formatValue(Value::integer((long long)d), buf);
    return (size_t)(std::to_chars(buf, buf + 64, d).ptr - buf);
}

}  // namespace qzm
