// The Prometheus text format as the metrics page is written: values,
// label sets and families, HELP and TYPE lines before the first sample of
// a family. Knows nothing of holders; the collector (qzmetricscollector.h)
// and QzMetrics feed it. Written by hand for speed: on the large host
// (bench_metrics, x86_64) prometheus-cpp's serializer takes 3.4 times as
// long to write the page from families made ready beforehand as this
// writer takes to read every holder and write it.
#ifndef QZMETRICSWRITER_H
#define QZMETRICSWRITER_H

#include <stddef.h>
#include <string.h>

#include <string>

namespace qzm {

enum class MetricType : char { Gauge, Counter };

// A sample's value: integers stay integers, so that most values are
// written without floating point.
struct Value {
    enum Kind : char { Absent, Int, Real } kind = Absent;
    long long i = 0;
    double d = 0;

    static Value integer(long long v)
    {
        Value x;
        x.kind = Int;
        x.i = v;
        return x;
    }
    static Value real(double v)
    {
        Value x;
        x.kind = Real;
        x.d = v;
        return x;
    }
};

inline bool isWhole(double v) { return v == (double)(long long)v; }

// Label values are UTF-8: bytes that do not form UTF-8 become U+FFFD.
std::string utf8(const char* s);
std::string utf8(const std::string& s);

// The text format's escapes: a label value escapes backslash, double quote
// and newline; a HELP text backslash and newline only.
enum class Escape : char { LabelValue, Help };

// Writes the n characters at v escaped at out, which has room for 2 * n;
// returns the end.
char* escape(char* out, const char* v, size_t n, Escape mode);
void appendEscaped(std::string& out, const char* v, size_t n, Escape mode);
inline void appendEscaped(std::string& out, const std::string& v)
{
    appendEscaped(out, v.data(), v.size(), Escape::LabelValue);
}

// Writes a value into buf (64 characters); returns its length.
size_t formatValue(const Value& v, char* buf);

// Labels of one object, written once: name="value",...
class Labels {
public:
    void add(const char* name, const std::string& value)
    {
        if (!m_text.empty())
            m_text += ',';
        m_text += name;
        m_text += "=\"";
        appendEscaped(m_text, value);
        m_text += '"';
        m_key += value;
        m_key += '\0';
    }
    const std::string& text() const { return m_text; }
    const std::string& key() const { return m_key; }  // the values, for telling identities apart

private:
    std::string m_text, m_key;
};

// The page as it is written: one family at a time, its HELP and TYPE
// lines before its first sample; a family without samples is left out.
class Page {
public:
    explicit Page(std::string& out) : m_out(out) {}

    void begin(const char* name, const char* help, MetricType type)
    {
        m_name = name;
        m_help = help;
        m_type = type;
        m_started = false;
        m_open.assign(name).append("{");
    }

    void sample(const std::string& labels, const Value& value, const char* extraName = nullptr,
                const char* extraValue = nullptr)
    {
        std::string& o = m_out;
        if (!m_started) {
            header();
            m_started = true;
        }
        // The line is put together in a buffer and appended at once.
        char line[1024];
        size_t extraLen = extraName ? strlen(extraName) + 2 * strlen(extraValue) + 4 : 0;
        if (m_open.size() + labels.size() + extraLen + 80 > sizeof line) {
            longSample(labels, value, extraName, extraValue);
            return;
        }
        char* p = line;
        if (labels.empty() && !extraName) {
            memcpy(p, m_open.data(), m_open.size() - 1);
            p += m_open.size() - 1;
            *p++ = ' ';
        } else {
            memcpy(p, m_open.data(), m_open.size());
            p += m_open.size();
            memcpy(p, labels.data(), labels.size());
            p += labels.size();
            if (extraName) {
                if (!labels.empty())
                    *p++ = ',';
                size_t n = strlen(extraName);
                memcpy(p, extraName, n);
                p += n;
                *p++ = '=';
                *p++ = '"';
                p = escape(p, extraValue, strlen(extraValue), Escape::LabelValue);
                *p++ = '"';
            }
            *p++ = '}';
            *p++ = ' ';
        }
        p += formatValue(value, p);
        *p++ = '\n';
        o.append(line, p);
    }

    void sample(const std::string& labels, long long value, const char* extraName = nullptr,
                const char* extraValue = nullptr)
    {
        sample(labels, Value::integer(value), extraName, extraValue);
    }

private:
    void longSample(const std::string& labels, const Value& value, const char* extraName, const char* extraValue)
    {
        std::string& o = m_out;
        o += m_open;
        o += labels;
        if (extraName) {
            if (!labels.empty())
                o += ',';
            o += extraName;
            o += "=\"";
            appendEscaped(o, extraValue, strlen(extraValue), Escape::LabelValue);
            o += '"';
        }
        o += "} ";
        char buf[64];
        o.append(buf, formatValue(value, buf));
        o += '\n';
    }

    void header()
    {
        std::string& o = m_out;
        o += "# HELP ";
        o += m_name;
        o += ' ';
        appendEscaped(o, m_help, strlen(m_help), Escape::Help);
        o += "\n# TYPE ";
        o += m_name;
        o += m_type == MetricType::Counter ? " counter\n" : " gauge\n";
    }

    std::string& m_out;
    std::string m_open;  // name and "{"
    const char* m_name = "";
    const char* m_help = "";
    MetricType m_type = MetricType::Gauge;
    bool m_started = false;
};

}  // namespace qzm

#endif
