// Test support for reading published objects: holders by registry name and
// attribute reads that expect a delivered value.
#ifndef QZREAD_H
#define QZREAD_H

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "sasObjects.h"

#include "kvsim.h"
#include "qztest.h"

namespace qztest {

// Both storage libraries present, the simulator on `fixture`, start-up run.
inline void start(const std::string& fixture)
{
    preloadStorage();
    loadFixture(fixture);
    InitializeDll("1.0", "1.0");
}

inline CBaseHolder* holder(const char* name)
{
    return getObjectHolderByName_c(const_cast<char*>(name));
}

inline int count(const char* h)
{
    return holder(h)->getNoOfInstance();
}

inline int readInt(const char* h, int index, const char* name)
{
    int v = -12345;
    EXPECT_EQ(holder(h)->getValueByIndex(index, const_cast<char*>(name), v), 1) << h << "[" << index << "]." << name;
    return v;
}

inline std::string readText(const char* h, int index, const char* name)
{
    char buf[512];
    strcpy(buf, "untouched");
    EXPECT_EQ(holder(h)->getValueByIndex(index, const_cast<char*>(name), buf), 1) << h << "[" << index << "]." << name;
    return buf;
}

// A controller object that reports itself unsupported ("m_nSupported" 0).
struct UnsupportedController : CBaseObj {
    int getValueByName(char* name, int& val) override
    {
        if (name && strcmp(name, "m_nSupported") == 0) {
            val = 0;
            return 1;
        }
        return -1;
    }
    int getValueByName(char*, char*) override { return -1; }
};

}  // namespace qztest

#endif
