// The metrics page writer alone (host/qzmetricswriter.h): texts from the
// input become label values (after the UTF-8 repair) and HELP text, bytes of
// the input a value; the page written is read back and must give every text
// and the value again, in lines of the text format and nothing else.
// Input: byte 0 picks the type, the value's kind and the extra label; bytes
// 1-8 are the value; the rest is up to four texts, split at NUL bytes: the
// HELP text, two label values and the extra label's value.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "qzmetricswriter.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& where)
{
    fprintf(stderr, "qzfuzz: %s: %.200s\n", what, where.c_str());
    abort();
}

// One line of the page, cut at its newline.
std::string line(const std::string& page, size_t& at)
{
    size_t nl = page.find('\n', at);
    if (nl == std::string::npos)
        fail("line without its newline", page.substr(at));
    std::string l = page.substr(at, nl - at);
    at = nl + 1;
    return l;
}

// Reads an escaped text up to the quote that ends it (label values) or to
// the end (HELP: no quote is escaped there).
std::string unescape(const std::string& l, size_t& at, bool quoted)
{
    std::string out;
    for (;;) {
        if (at >= l.size()) {
            if (quoted)
                fail("label value without its closing quote", l);
            return out;
        }
        char c = l[at++];
        if (quoted && c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= l.size())
            fail("backslash at the end", l);
        char e = l[at++];
        if (e == 'n')
            out += '\n';
        else if (e == '\\' || (quoted && e == '"'))
            out += e;
        else
            fail("unknown escape", l);
    }
}

void expectLabel(const std::string& l, size_t& at, const char* name, const std::string& value, char after)
{
    std::string head = std::string(name) + "=\"";
    if (l.compare(at, head.size(), head) != 0)
        fail("label name", l);
    at += head.size();
    if (unescape(l, at, true) != value)
        fail("label value read back differs", l);
    if (at >= l.size() || l[at] != after)
        fail("after the label", l);
    at++;
}

void expectValue(const std::string& text, const qzm::Value& v)
{
    if (v.kind == qzm::Value::Int) {
        char* end;
        errno = 0;
        long long x = strtoll(text.c_str(), &end, 10);
        if (*end || text.empty() || errno || x != v.i)
            fail("integer read back differs", text);
        return;
    }
    if (isnan(v.d)) {
        if (text != "NaN")
            fail("NaN", text);
        return;
    }
    if (isinf(v.d)) {
        if (text != (v.d > 0 ? "+Inf" : "-Inf"))
            fail("infinity", text);
        return;
    }
    char* end;
    double d = strtod(text.c_str(), &end);
    if (*end || text.empty() || d != v.d)
        fail("value read back differs", text);
}

void checkUtf8(const std::string& raw, const std::string& fixed)
{
    if (qzm::utf8(fixed) != fixed)
        fail("repaired text repaired again changes", raw);
    if (qzm::utf8(raw.c_str()) != fixed)
        fail("the two repairs differ", raw);
    bool ascii = true;
    for (unsigned char c : raw)
        ascii = ascii && c < 0x80;
    if (ascii && fixed != raw)
        fail("ASCII text changed", raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    uint8_t pick = data[0];
    qzm::Value v;
    if (pick & 2) {
        double d;
        memcpy(&d, data + 1, sizeof d);
        v = qzm::Value::real(d);
    } else {
        long long i;
        memcpy(&i, data + 1, sizeof i);
        v = qzm::Value::integer(i);
    }
    std::vector<std::string> texts;
    const char* p = reinterpret_cast<const char*>(data + 9);
    const char* end = reinterpret_cast<const char*>(data + size);
    while (texts.size() < 4) {
        const char* nul = static_cast<const char*>(memchr(p, 0, (size_t)(end - p)));
        texts.emplace_back(p, nul ? nul : end);
        if (!nul)
            break;
        p = nul + 1;
    }
    texts.resize(4);
    const std::string& help = texts[0];
    std::string a = qzm::utf8(texts[1]), b = qzm::utf8(texts[2]);
    checkUtf8(texts[1], a);
    checkUtf8(texts[2], b);
    const char* extra = (pick & 4) ? texts[3].c_str() : nullptr;
    qzm::MetricType type = (pick & 1) ? qzm::MetricType::Counter : qzm::MetricType::Gauge;

    std::string page;
    qzm::Page w(page);
    w.begin("qz_empty", "A family without samples is left out.", qzm::MetricType::Gauge);
    w.begin("qz_fuzz", help.c_str(), type);
    qzm::Labels labels;
    labels.add("a", a);
    labels.add("b", b);
    w.sample(labels.text(), v, extra ? "x" : nullptr, extra);
    w.sample("", v);

    size_t at = 0;
    std::string l = line(page, at);
    const std::string helpHead = "# HELP qz_fuzz ";
    if (l.compare(0, helpHead.size(), helpHead) != 0)
        fail("HELP line", l);
    size_t h = helpHead.size();
    if (unescape(l, h, false) != help)
        fail("HELP text read back differs", l);
    if (line(page, at) != std::string("# TYPE qz_fuzz ") + (type == qzm::MetricType::Counter ? "counter" : "gauge"))
        fail("TYPE line", page);

    l = line(page, at);
    size_t k = 0;
    if (l.compare(0, 8, "qz_fuzz{") != 0)
        fail("sample line", l);
    k = 8;
    expectLabel(l, k, "a", a, ',');
    expectLabel(l, k, "b", b, extra ? ',' : '}');
    if (extra)
        expectLabel(l, k, "x", extra, '}');
    if (k >= l.size() || l[k] != ' ')
        fail("blank before the value", l);
    expectValue(l.substr(k + 1), v);

    l = line(page, at);
    if (l.compare(0, 8, "qz_fuzz ") != 0)
        fail("sample without labels", l);
    expectValue(l.substr(8), v);
    if (at != page.size())
        fail("more than the page's lines", page.substr(at));
    return 0;
}
