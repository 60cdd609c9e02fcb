// The write face of the MIB: its read-write columns are exactly the writable
// attributes of the list, and qzagentd refuses a set on every other integer
// column with notWritable. Objects, columns and rows are taken from the MIB
// module and from what the agent answers, not from fixed identifiers.
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QzCatalog.h"
#include "qzstack.h"

namespace {

// One OBJECT-TYPE or OBJECT IDENTIFIER of the module.
struct MibObject {
    std::string name, parent, syntax, access, description;
    unsigned long number = 0;
};

std::vector<MibObject> parseMib(const std::string& text)
{
    std::vector<MibObject> objs;
    std::istringstream in(text);
    std::string line;
    const std::regex objectType(R"(^(\w[\w-]*) OBJECT-TYPE\s*$)");
    const std::regex objectId(R"(^(\w[\w-]*) OBJECT IDENTIFIER ::= \{ (\w[\w-]*) (\d+) \}\s*$)");
    const std::regex assign(R"(^\s*::= \{ (\w[\w-]*) (\d+) \}\s*$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, objectId)) {
            MibObject o;
            o.name = m[1];
            o.parent = m[2];
            o.number = std::stoul(m[3]);
            objs.push_back(o);
            continue;
        }
        if (!std::regex_match(line, m, objectType))
            continue;
        MibObject o;
        o.name = m[1];
        std::string body;
        while (std::getline(in, line)) {
            if (std::regex_match(line, m, assign)) {
                o.parent = m[1];
                o.number = std::stoul(m[2]);
                break;
            }
            body += line + " ";
        }
        std::smatch f;
        if (std::regex_search(body, f, std::regex(R"(SYNTAX (.*?) (MAX-ACCESS|UNITS))")))
            o.syntax = f[1];
        if (std::regex_search(body, f, std::regex(R"(MAX-ACCESS ([\w-]+))")))
            o.access = f[1];
        if (std::regex_search(body, f, std::regex(R"(DESCRIPTION\s+\"([^\"]*)\")")))
            o.description = std::regex_replace(std::string(f[1]), std::regex(R"(\s+)"), " ");
        objs.push_back(o);
    }
    return objs;
}

// The numeric OID of every object, from the module's root.
std::map<std::string, std::string> oidsOf(const std::vector<MibObject>& objs)
{
    std::map<std::string, std::string> oid = {{"qzObjectsMIB", qzstack::kRoot}};
    for (bool grew = true; grew;) {
        grew = false;
        for (const MibObject& o : objs)
            if (!oid.count(o.name) && oid.count(o.parent)) {
                oid[o.name] = oid[o.parent] + "." + std::to_string(o.number);
                grew = true;
            }
    }
    return oid;
}

struct Column {
    std::string className, attr, oid, syntax;
    bool writable;
};

// Every column that names an attribute of a class (its description says
// which), with its identifier.
std::vector<Column> columns()
{
    std::string text = qzstack::readFile(QZ_MIB_DIR "/QZ-OBJECTS-MIB.txt");
    EXPECT_FALSE(text.empty());
    std::vector<MibObject> objs = parseMib(text);
    std::map<std::string, std::string> oid = oidsOf(objs);
    std::vector<Column> cols;
    const std::regex about(R"(^The attribute (\w+) of the (\w+) objects)");
    for (const MibObject& o : objs) {
        std::smatch m;
        if (o.access.empty() || o.access == "not-accessible" || o.access == "accessible-for-notify" ||
            !std::regex_search(o.description, m, about))
            continue;
        EXPECT_TRUE(oid.count(o.name)) << o.name;
        cols.push_back({m[2], m[1], oid[o.name], o.syntax, o.access == "read-write"});
        EXPECT_TRUE(o.access == "read-write" || o.access == "read-only") << o.name << " " << o.access;
    }
    return cols;
}

TEST(AgentdWritable, ReadWriteColumnsAreTheWritableListAndEveryOtherIntegerColumnAnswersNotWritable)
{
    std::vector<Column> cols = columns();
    std::set<std::pair<std::string, std::string>> listed, readWrite, all;
#define QZ_WRITABLE(cls, attr, lowest, highest) listed.insert({#cls, #attr});
#define QZ_WRITABLE_IF(cls, attr, lowest, highest, flag) listed.insert({#cls, #attr});
#include "QzWritable.def"
#undef QZ_WRITABLE
#undef QZ_WRITABLE_IF
    for (const Column& c : cols) {
        all.insert({c.className, c.attr});
        if (c.writable)
            readWrite.insert({c.className, c.attr});
    }
    size_t attrs = 0;
    for (size_t k = 0; k < kQzHolderCount; k++)
        attrs += kQzHolders[k].attrCount;
    EXPECT_EQ(cols.size(), attrs) << "a column for every attribute of every holder";
    EXPECT_EQ(readWrite, listed);

    // Every read-only integer column of a table with rows, at its first row.
    qzstack::Stack s;
    ASSERT_TRUE(s.start({})) << s.agentdLog();
    size_t refused = 0;
    for (const Column& c : cols) {
        if (c.writable || c.syntax.compare(0, 9, "Integer32") != 0)
            continue;
        std::vector<qzstack::Varbind> next = qzstack::parseWalk(s.tool("snmpgetnext", {c.oid}).out);
        if (next.size() != 1 || next[0].oid.compare(0, c.oid.size() + 1, c.oid + ".") != 0)
            continue;  // no row
        ASSERT_EQ(next[0].type, "INTEGER") << c.oid;
        qzstack::RunResult r = s.tool("snmpset", {next[0].oid, "i", std::to_string(next[0].number)}, "private");
        EXPECT_NE(r.status, 0) << c.className << "." << c.attr;
        EXPECT_NE(r.out.find("Reason: notWritable"), std::string::npos) << c.className << "." << c.attr << ": " << r.out;
        refused++;
    }
    EXPECT_GT(refused, 200u);
}

}  // namespace
