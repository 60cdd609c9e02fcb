// Version stamps of the JSON documents that the host tools write.
#ifndef QZ_VERSION_H
#define QZ_VERSION_H

#include <nlohmann/json.hpp>

#ifndef QZ_TOOL_VERSION
#define QZ_TOOL_VERSION "unknown"
#endif

// Raised when a key changes meaning or goes away; new keys keep the number.
#define QZ_JSON_FORMAT_VERSION 1

// Puts the format and tool version at the front of a document.
inline nlohmann::ordered_json qzStampedJson()
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["json_format_version"] = QZ_JSON_FORMAT_VERSION;
    doc["tool_version"] = QZ_TOOL_VERSION;
    return doc;
}

#endif
