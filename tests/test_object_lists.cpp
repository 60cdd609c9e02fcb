// An attribute list may hold every kind of line in any order: a class built
// from such a list (CQzMixed.def, test-only) gets its fields, defaults and
// table from the same expanders as the real classes, and a reader that
// defines only the generic QZ_ATTR sees every line.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QzObject.h"

class CQzMixed : public QzObject<CQzMixed, QzAnswerMinusOne, QzAnswerMinusOne> {
#define QZ_CLASS CQzMixed
#define QZ_SIZE_I386 32
#include "QzDeclareObject.h"
};

#define QZ_CLASS CQzMixed
#include "QzDefineTable.h"

// The expanders leave no attribute macro behind them.
#if defined(QZ_ATTR) || defined(QZ_INT) || defined(QZ_TEXT) || defined(QZ_FLOAT) || defined(QZ_BASE_INT) || \
    defined(QZ_BASE_INT_AS) || defined(QZ_DEF) || defined(QZ_CLASS)
#error "an attribute list expander left a macro defined"
#endif

// Only the class's own fields are declared: the base lines add none.
static_assert(sizeof(CQzMixed) == sizeof(CBaseObj) + 2 * sizeof(int) + 12 + sizeof(float), "own fields only");

TEST(ObjectLists, EveryKindOfLineInOneListMakesItsFieldDefaultAndEntry)
{
    CQzMixed o;
    o.m_nAdapterID = 42;
    EXPECT_EQ(o.m_nFirst, 7);
    EXPECT_EQ(o.m_nLast, -1);
    EXPECT_STREQ(o.m_szLabel, "label");
    EXPECT_EQ(o.m_nRatio, 0.5f);

    std::vector<std::string> names;
    for (const QzAttr<CQzMixed>& a : CQzMixed::attributes())
        names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_nFirst", "m_nAdpID", "m_szLabel", "m_nRatio", "m_nAdapterID",
                                               "m_nLast"}));

    char n[32];
    struct IntRead {
        const char* name;
        int value;
    };
    for (IntRead r : {IntRead{"m_nFirst", 7}, {"m_nAdpID", 42}, {"m_nAdapterID", 42}, {"m_nLast", -1}}) {
        int v = 0;
        strcpy(n, r.name);
        EXPECT_EQ(o.getValueByName(n, v), 1) << r.name;
        EXPECT_EQ(v, r.value) << r.name;
    }
    char text[512];
    strcpy(n, "m_szLabel");
    EXPECT_EQ(o.getValueByName(n, text), 1);
    EXPECT_STREQ(text, "label");
    float f = 0;
    strcpy(n, "m_nRatio");
    EXPECT_EQ(o.getValueByName(n, f), 1);
    EXPECT_EQ(f, 0.5f);
    // Each name only through the getter of its kind.
    int v = 5;
    EXPECT_EQ(o.getValueByName(n, v), -1);
    strcpy(n, "m_nAdpID");
    EXPECT_EQ(o.getValueByName(n, f), -1);
    EXPECT_EQ(o.getValueByName(n, text), -1);
}

TEST(ObjectLists, AReaderOfTheGenericLineSeesEveryLineWithItsKind)
{
    struct Line {
        const char* name;
        QzAttrKind kind;
    };
#define QZ_ATTR(n, k) {#n, k},
    const Line lines[] = {
#include "CQzMixed.def"
    };
#undef QZ_ATTR
    const Line expected[] = {{"m_nFirst", QZ_KIND_INT},  {"m_nAdpID", QZ_KIND_INT},     {"m_szLabel", QZ_KIND_TEXT},
                             {"m_nRatio", QZ_KIND_FLOAT}, {"m_nAdapterID", QZ_KIND_INT}, {"m_nLast", QZ_KIND_INT}};
    ASSERT_EQ(sizeof lines / sizeof lines[0], sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; i++) {
        EXPECT_STREQ(lines[i].name, expected[i].name);
        EXPECT_EQ(lines[i].kind, expected[i].kind) << lines[i].name;
    }
}
