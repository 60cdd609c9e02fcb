#include "qzopts.h"

#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// Long-only options get codes above every character.
const int kLongOnly = 256;

int codeOf(const QzOptionTable& t, size_t i) { return t[i].shortName ? (unsigned char)t[i].shortName : kLongOnly + (int)i; }

const QzOption* byCode(const QzOptionTable& t, int code)
{
    for (size_t i = 0; i < t.size(); i++)
        if (codeOf(t, i) == code)
            return &t[i];
    return nullptr;
}

std::string spelled(const QzOption& o) { return std::string("--") + o.name; }

// The option as the user wrote it: "-t" or "--timeout".
std::string asWritten(const QzOption& o, const std::string& written)
{
    if (o.shortName && written.compare(0, 2, "--") != 0)
        return std::string("-") + o.shortName;
    return spelled(o);
}

}  // namespace

bool qzParseInteger(const std::string& s, long lo, long hi, long& out)
{
    char* end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool qzParseOptions(const std::vector<std::string>& args, const QzOptionTable& table, bool stopAtOperand,
                    std::vector<std::string>& operands, std::string& err)
{
    // getopt_long works on a mutable argv; give it copies.
    std::vector<std::string> store;
    store.reserve(args.size() + 1);
    store.push_back("qz");
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : store)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int argc = (int)store.size();

    std::string shorts = stopAtOperand ? "+:" : ":";
    std::vector<struct option> longs;
    for (size_t i = 0; i < table.size(); i++) {
        const QzOption& o = table[i];
        longs.push_back({o.name, o.arg ? required_argument : no_argument, nullptr, codeOf(table, i)});
        if (o.shortName) {
            shorts += o.shortName;
            if (o.arg)
                shorts += ':';
        }
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    err.clear();
    auto fail = [&](const std::string& e) {
        if (err.empty())
            err = e;
    };
    optind = 0;  // glibc: start afresh
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &longIndex);
        if (c == -1)
            break;
        // The argument as written, for messages.
        std::string written = optind - 1 < argc && optind >= 1 ? argv[optind - 1] : "";
        if (c == ':') {
            const QzOption* o = byCode(table, optopt);
            fail(o ? asWritten(*o, written) + " expects " + o->arg + ", and none was given" : "an option's value is missing");
            continue;
        }
        if (c == '?') {
            const QzOption* o = optopt ? byCode(table, optopt) : nullptr;
            if (o && !o->arg)
                fail(spelled(*o) + " takes no value");
            else if (optopt && optopt < kLongOnly)
                fail(std::string("unknown option -") + (char)optopt);
            else
                fail("unknown option " + written.substr(0, written.find('=')));
            continue;
        }
        const QzOption* o = byCode(table, c);
        if (!o)
            continue;
        std::string need = o->take ? o->take(o->arg ? optarg : nullptr) : "";
        if (!need.empty())
            fail(asWritten(*o, longIndex >= 0 ? "--" : "-") + " expects " + need + ", not '" + (optarg ? optarg : "") + "'");
    }
    for (int i = optind; i < argc; i++)
        operands.push_back(argv[i]);
    return err.empty();
}

std::string qzOptionHelp(const QzOptionTable& table)
{
    std::vector<std::string> heads;
    size_t width = 0;
    for (const QzOption& o : table) {
        std::string h = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
        h += spelled(o);
        if (o.arg)
            h += std::string(" ") + o.arg;
        width = std::max(width, h.size());
        heads.push_back(h);
    }
    // One column for every table of a program.
    width = 22;
    std::string out;
    for (size_t i = 0; i < table.size(); i++) {
        std::string line = "  " + heads[i];
        std::string help = table[i].help ? table[i].help : "";
        size_t at = 0;
        bool first = true;
        do {
            size_t nl = help.find('\n', at);
            std::string part = help.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (first) {
                if (heads[i].size() > width) {
                    out += line + "\n";
                    line = "";
                }
                line.resize(2 + width + 2, ' ');
            } else
                line = std::string(2 + width + 2, ' ');
            out += line + part + "\n";
            first = false;
            at = nl == std::string::npos ? help.size() : nl + 1;
        } while (at < help.size());
    }
    return out;
}

std::function<std::string(const char*)> qzTakeText(std::string& out)
{
    return [&out](const char* v) {
        out = v;
        return std::string();
    };
}

std::function<std::string(const char*)> qzTakeFlag(bool& out, bool value)
{
    return [&out, value](const char*) {
        out = value;
        return std::string();
    };
}

std::function<std::string(const char*)> qzTakeInteger(long& out, long lo, long hi)
{
    return [&out, lo, hi](const char* v) {
        if (qzParseInteger(v, lo, hi, out))
            return std::string();
        return "a number from " + std::to_string(lo) + " to " + std::to_string(hi);
    };
}

std::function<std::string(const char*)> qzTakeInteger(int& out, int lo, int hi)
{
    return [&out, lo, hi](const char* v) {
        long n;
        if (qzParseInteger(v, lo, hi, n)) {
            out = (int)n;
            return std::string();
        }
        return "a number from " + std::to_string(lo) + " to " + std::to_string(hi);
    };
}

std::function<std::string(const char*)> qzTakeSeconds(double& out, double hi)
{
    return [&out, hi](const char* v) {
        char* end = nullptr;
        double d = strtod(v, &end);
        if (*v && !*end && isfinite(d) && d > 0 && d <= hi) {
            out = d;
            return std::string();
        }
        char buf[64];
        snprintf(buf, sizeof buf, "a number of seconds above 0 and at most %g", hi);
        return std::string(buf);
    };
}
