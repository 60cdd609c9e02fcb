// Fixture loading: JSON into the host model. Unknown fields and wrong types
// are refused with the field's path, never ignored.
#include <algorithm>
#include <cmath>

#include "core.h"

namespace kvsim {

// Turns fixture text into a Host by walking the JSON through Obj views, which check types and
// ranges and remember the keys asked for. parseFixture goes from the top object to the libraries
// and their controllers, where each concern's parser reads its own keys from the same view. done()
// must come after all readers of an object, as it refuses the keys none of them asked for. Errors
// are thrown as FixtureError with the path of the field. A view refers to its JSON value without
// copying it, so that value must outlive it.
Obj::Obj(const json& j, std::string path) : m_j(j), m_path(std::move(path))
{
    if (!m_j.is_object())
        throw FixtureError((m_path.empty() ? std::string("fixture") : m_path) + ": expected an object");
}

const json* Obj::take(const char* key)
{
    // The key is noted even when absent, so readers can ask for optional keys freely.
    m_known.emplace_back(key);
    auto it = m_j.find(key);
    return it == m_j.end() ? nullptr : &*it;
}

void Obj::done() const
{
    for (auto it = m_j.begin(); it != m_j.end(); ++it)
        if (std::find(m_known.begin(), m_known.end(), it.key()) == m_known.end())
            throw FixtureError("unknown field " + field(it.key().c_str()));
}

long double Obj::integer(const json& v, const std::string& where, long double lo, long double hi)
{
    long double x;
    // Unsigned must be tested first, because is_number_integer() is also true for unsigned values
    // and would send those above the int64_t range through a signed read.
    if (v.is_number_unsigned())
        x = (long double)v.get<uint64_t>();
    else if (v.is_number_integer())
        x = (long double)v.get<int64_t>();
    else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // At most 18 characters means "0x" and up to 16 digits, so stoull cannot overflow 64 bits.
        // "0x1F" gives 31; a sign, a bare "0x" or decimal text is refused.
        if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') ||
            s.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos || s.size() > 18)
            throw FixtureError(where + ": expected an integer or a \"0x...\" text, got \"" + s + "\"");
        x = (long double)std::stoull(s.substr(2), nullptr, 16);
    } else
        throw FixtureError(where + ": expected an integer, got " + std::string(v.type_name()));
    if (x < lo || x > hi)
        throw FixtureError(where + ": value out of range");
    return x;
}

void Obj::numAt(const char* key, void* dst, unsigned width)
{
    const json* v = take(key);
    if (!v)
        return;
    // A width of 1 accepts -128 to 255, and both -1 and 255 store the byte 0xFF.
    long double hi = width >= 8 ? 18446744073709551615.0L : std::ldexp(1.0L, (int)width * 8) - 1;
    // Negative values are taken in two's complement of the field width.
    long double lo = width >= 8 ? -9223372036854775808.0L : -std::ldexp(1.0L, (int)width * 8 - 1);
    long double x = integer(*v, field(key), lo, hi);
    // Negative values pass through int64_t first, since converting a negative floating value
    // straight to an unsigned type is undefined.
    uint64_t u = x < 0 ? (uint64_t)(int64_t)x : (uint64_t)x;
    memcpy(dst, &u, width);  // little-endian host
}

// Unlike numAt, negative values are refused. Fields past the given entries keep their content;
// three entries of width 2 go to offsets 0, 2 and 4.
size_t Obj::numsAt(const char* key, void* dst, unsigned width, size_t count)
{
    const json* v = take(key);
    if (!v)
        return 0;
    if (!v->is_array())
        throw FixtureError(field(key) + ": expected a list");
    if (v->size() > count)
        throw FixtureError(field(key) + ": more than " + std::to_string(count) + " entries");
    long double hi = width >= 8 ? 18446744073709551615.0L : std::ldexp(1.0L, (int)width * 8) - 1;
    for (size_t i = 0; i < v->size(); i++) {
        long double x = integer((*v)[i], field(key) + "[" + std::to_string(i) + "]", 0, hi);
        uint64_t u = (uint64_t)x;
        memcpy((U8*)dst + i * width, &u, width);  // little-endian host
    }
    return v->size();
}

void Obj::bits(const char* key, void* dst, unsigned width, std::initializer_list<Bit> names)
{
    const json* v = take(key);
    if (!v)
        return;
    if (!v->is_object()) {
        // numAt() takes the key again, so the first mark is removed to keep it from being listed
        // twice.
        m_known.pop_back();
        numAt(key, dst, width);
        return;
    }
    // The present word is the starting point, so unnamed bits survive: 0x05 with bit 1 set true
    // and bit 0 set false becomes 0x06. dst is written after the whole object has passed, so an
    // error leaves it unchanged.
    uint64_t word = 0;
    memcpy(&word, dst, width);
    for (auto it = v->begin(); it != v->end(); ++it) {
        std::string where = field(key) + "." + it.key();
        const Bit* b = std::find_if(names.begin(), names.end(), [&](const Bit& n) { return it.key() == n.name; });
        if (b == names.end())
            throw FixtureError("unknown field " + where);
        if (!it->is_boolean())
            throw FixtureError(where + ": expected true or false");
        if (it->get<bool>())
            word |= (uint64_t)1 << b->bit;
        else
            word &= ~((uint64_t)1 << b->bit);
    }
    memcpy(dst, &word, width);
}

void Obj::text(const char* key, char* dst, size_t width)
{
    const json* v = take(key);
    if (!v)
        return;
    if (!v->is_string())
        throw FixtureError(field(key) + ": expected a text, got " + std::string(v->type_name()));
    const std::string& s = v->get_ref<const std::string&>();
    if (s.size() > width)
        throw FixtureError(field(key) + ": text longer than its " + std::to_string(width) + "-byte field");
    // Clearing the whole field first removes the tail of a longer earlier text: "ab" in a 4-byte
    // field leaves two zero bytes after it.
    memset(dst, 0, width);
    memcpy(dst, s.data(), s.size());
}

bool Obj::str(const char* key, std::string& out)
{
    const json* v = take(key);
    if (!v)
        return false;
    if (!v->is_string())
        throw FixtureError(field(key) + ": expected a text, got " + std::string(v->type_name()));
    out = v->get<std::string>();
    return true;
}

bool Obj::boolean(const char* key, bool& out)
{
    const json* v = take(key);
    if (!v)
        return false;
    if (!v->is_boolean())
        throw FixtureError(field(key) + ": expected true or false");
    out = v->get<bool>();
    return true;
}

// Spaces and colons are dropped before pairing, so "00 1a:ff" yields the three bytes 0x00, 0x1a
// and 0xff. An odd number of digits is refused, and earlier content of out is replaced.
bool Obj::bytes(const char* key, std::vector<U8>& out)
{
    std::string s;
    if (!str(key, s))
        return false;
    std::string hex;
    for (char c : s)
        if (c != ' ' && c != ':')
            hex += c;
    if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw FixtureError(field(key) + ": expected hexadecimal bytes");
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back((U8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return true;
}

// The caller must call done() on the returned view itself; optObj() and each() do that for theirs.
Obj Obj::obj(const char* key)
{
    const json* v = take(key);
    if (!v)
        throw FixtureError("missing field " + field(key));
    return Obj(*v, field(key));
}

bool Obj::optObj(const char* key, const std::function<void(Obj&)>& f)
{
    const json* v = take(key);
    if (!v)
        return false;
    Obj o(*v, field(key));
    f(o);
    // Runs after f, so f has to read every key it accepts before it returns.
    o.done();
    return true;
}

void Obj::each(const char* key, const std::function<void(Obj&, size_t)>& f)
{
    const json* v = take(key);
    if (!v)
        return;
    if (!v->is_array())
        throw FixtureError(field(key) + ": expected a list");
    for (size_t i = 0; i < v->size(); i++) {
        // The index becomes part of the path, so an error in the second controller names
        // "controllers[1]".
        Obj o((*v)[i], field(key) + "[" + std::to_string(i) + "]");
        f(o, i);
        o.done();
    }
}

namespace {

void parseOneController(Obj& o, Controller& c, int libNumber)
{
    // The library number is the default type; a "lib_type" key overrides it.
    U32 number = 0, type = (U32)libNumber;
    o.num("number", number);
    o.num("lib_type", type);
    // The id packs the number into 24 bits and the type into 8, so larger values would run into
    // each other. Type 2 with number 5 gives 0x02000005.
    if (number > 0xFFFFFF)
        throw FixtureError(o.field("number") + ": value out of range");
    if (type > 0xFF)
        throw FixtureError(o.field("lib_type") + ": value out of range");
    c.id = KV_MAKE_CTRL_ID(type, number);
    // Kept whole so that a later timeline change can be merged into it and the controller parsed
    // again.
    c.source = o.value();
    parseController(o, c);
    parseDrives(o, c);
    parseVolumes(o, c);
    parseEnclosures(o, c);
    parseBattery(o, c);
    parseTopology(o, c);
    parseEvents(o, c);
}

void parseLibrary(Obj& o, Library& lib, int libNumber)
{
    o.num("flags", lib.flags);
    o.optObj("version", [&](Obj& v) {
        v.text("major", lib.major, sizeof lib.major);
        v.text("minor", lib.minor, sizeof lib.minor);
    });
    o.each("controllers", [&](Obj& c, size_t) {
        // The controller is built in place; the reference from back() is used before the next
        // emplace_back, which may move the elements.
        lib.controllers.emplace_back();
        parseOneController(c, lib.controllers.back(), libNumber);
    });
}

}  // namespace

void parseControllerJson(const json& j, Controller& c, int libNumber, const std::string& path)
{
    Obj o(j, path);
    parseOneController(o, c, libNumber);
    // Checked after all concerns have read from the shared view, since a key belongs to whichever
    // of them asks for it.
    o.done();
}

Host parseFixture(const std::string& text)
{
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        // Syntax errors are turned into FixtureError, so callers see one error type for bad text
        // and bad fields.
        throw FixtureError(std::string("not valid JSON: ") + e.what());
    }
    Host host;
    Obj top(j, "");
    std::string comment;
    // The description is read and discarded, just so that done() accepts the key.
    top.str("description", comment);
    top.optObj("libraries", [&](Obj& libs) {
        libs.optObj("libkovanaqz", [&](Obj& o) { parseLibrary(o, host.libs[0], 1); });
        libs.optObj("libkovanaqz-2", [&](Obj& o) { parseLibrary(o, host.libs[1], 2); });
    });
    // Timeline entries refer to controllers that must already be in the host, so this has to
    // follow the libraries.
    parseHostEvents(top, host);
    top.done();
    return host;
}

}  // namespace kvsim
