// The metrics table: holder by holder, which attributes become which
// series, with their help texts. The collector (qzmetricscollector.h)
// reads the holders by it, and QzMetrics::sources() lists it for the
// README table.
#ifndef QZMETRICSTABLE_H
#define QZMETRICSTABLE_H

#include <vector>

#include "qzmetricswriter.h"

namespace qzm {

// How a value is read.
enum class Src {
    Int,         // integer attribute; -1 is "not reported"
    U32,         // integer attribute holding 32 unsigned bits; -1 (all ones) is "not reported"
    Float,       // float attribute; -1.0 is "not reported"
    TextInt,     // text attribute holding a decimal number; anything else is "not reported"
    TextPrefix,  // 1 when the text starts with `one`, 0 when with `zero`, else "not reported"
};

struct Num {
    const char* metric;
    MetricType type;
    Src src;
    const char* attr;
    double scale;
    double offset;
    const char* help;
    const char* one = nullptr;
    const char* zero = nullptr;
};

// How an identifying label is found.
enum class Id {
    Int,        // the integer attribute itself
    Enclosure,  // the device id of the enclosure whose running number the attribute holds
    Ordinal,    // position among the objects with the same labels so far
};

struct IdLabel {
    const char* label;
    Id kind;
    const char* attr;
};

struct InfoLabel {
    const char* label;
    const char* attr;
    bool isInt;
};

// A state attribute whose values have names: the code as a gauge, and one
// 0/1 series per name (value = position in `names`).
struct StateSet {
    const char* codeMetric;
    const char* metric;
    const char* label;
    const char* attr;
    std::vector<const char*> names;
    const char* codeHelp;
    const char* setHelp;
};

// A text of words, each naming a set flag, written in a fixed order.
struct FlagWords {
    const char* metric;
    const char* label;
    const char* attr;
    std::vector<const char*> words;
    const char* help;
};

struct HolderSeries {
    const char* holder;
    std::vector<IdLabel> ids;
    const char* infoMetric;
    const char* infoHelp;
    std::vector<InfoLabel> info;
    std::vector<Num> nums;
    std::vector<StateSet> states;
    std::vector<FlagWords> flags;
    int maxObjects;                 // 0: every object
    const char* unidentifiedMetric; // objects without identity are counted here
    const char* unidentifiedHelp;
    bool recordsEnclosures;         // remember running number -> device id
};

constexpr MetricType G = MetricType::Gauge;
constexpr MetricType C = MetricType::Counter;

const std::vector<HolderSeries>& holderSeries();

// The six element holders share their identity: controller, enclosure
// device id, position of the element in its enclosure.
struct ElementSpec {
    const char* holder;
    std::vector<Num> nums;
};

const std::vector<ElementSpec>& elementSpecs();
const std::vector<IdLabel>& elementIds();

// Severities of trap records (the event class): the catalog's classes,
// then "unknown" for any other value.
extern const int kSeverityCount;
const char* severityWord(int k);

// Help texts of the series that do not come from the holders.
extern const char kObjectsHelp[];
extern const char kEventsHelp[];
extern const char kDroppedHelp[];
extern const char kReplayedHelp[];
extern const char kLogEntriesHelp[];
extern const char kLogLastHelp[];
extern const char kLogFailuresHelp[];
extern const char kUnsentHelp[];
extern const char kCollectionErrorsHelp[];
extern const char kCollectionTimeHelp[];
extern const char kLibraryHelp[];
extern const char kHoldersStaleHelp[];

}  // namespace qzm

#endif
