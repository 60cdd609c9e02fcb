// The base of every managed-object class: CBaseObj's getters answered from
// the class's attribute table (Derived::attributes()) with the class's
// leniency policy. It adds no virtual operation and no data member, so a
// class's layout and virtual table are those of a direct CBaseObj subclass.
//
//   class CFoo : public QzObject<CFoo, QzAnswerMinusOne> {
//   #define QZ_CLASS CFoo
//   #include "QzDeclareObject.h"
//   };
//   // in CFoo.cpp:
//   #define QZ_CLASS CFoo
//   #include "QzDefineTable.h"
#ifndef QZ_OBJECT_H
#define QZ_OBJECT_H

#include <type_traits>

#include "CBaseHolder.h"
#include "QzAttributes.h"

// Leniency policies, named after what a getter answers when it delivers no
// value: kUnknown for a name the class lacks (of that kind), kNull for a
// null name. The output is left untouched either way.
struct QzAnswerMinusOne {  // -1 for an unknown name and for a null one
    static constexpr int kUnknown = -1;
    static constexpr int kNull = -1;
};
struct QzAnswerOne {  // 1 for every name, null included
    static constexpr int kUnknown = 1;
    static constexpr int kNull = 1;
};
struct QzAnswerOneIfNamed {  // 1 for an unknown name, -1 for a null one
    static constexpr int kUnknown = 1;
    static constexpr int kNull = -1;
};
// For the float getter of a class without float attributes: CBaseObj's
// answer (-1 for every name).
struct QzBaseFloat {};

template <class Derived, class Policy, class FloatPolicy = QzBaseFloat>
class QzObject : public CBaseObj {
public:
    using QzBase = QzObject;

    int getValueByName(char* attributeName, int& val) override
    {
        if (!attributeName)
            return Policy::kNull;
        return Derived::attributes().getInt(self(), attributeName, val, Policy::kUnknown);
    }

    int getValueByName(char* attributeName, char* strval) override
    {
        if (!attributeName)
            return Policy::kNull;
        return Derived::attributes().getText(self(), attributeName, strval, Policy::kUnknown);
    }

    int getValueByName(char* attributeName, float& val) override
    {
        if constexpr (std::is_same<FloatPolicy, QzBaseFloat>::value) {
            return CBaseObj::getValueByName(attributeName, val);
        } else {
            if (!attributeName)
                return FloatPolicy::kNull;
            return Derived::attributes().getFloat(self(), attributeName, val, FloatPolicy::kUnknown);
        }
    }

protected:
    // What the integer and text getters answer for a name they deliver no
    // value for: for getters of a class's own that know fewer names.
    static int noValue(const char* attributeName) { return attributeName ? Policy::kUnknown : Policy::kNull; }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

#endif
