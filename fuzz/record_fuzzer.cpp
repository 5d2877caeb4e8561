// A record object of each type, alone and in an array. What is read must write back to JSON
// that reads as the same record. A list of reloads the indexed reader takes must be one the
// On-Demand reader reads as the same records.

#include "core/indexed_array_reader.h"
#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"
#include "core/record_json.h"
#include "fuzz_support.h"
#include "reader_comparison.h"
#include "support/on_demand_list.h"
#include "support/record_compare.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <simdjson.h>

namespace {

using namespace cartwell;

template <class R> void checkRoundTrip(const R& read) {
    const std::string written = RecordToJson(read);
    R again;
    RecordFromJson(written, again);
    const std::string differences = test::RecordDifferences(read, again);
    if (!differences.empty()) {
        std::fprintf(stderr, "record changed on its way back from %s:\n%s\n", written.c_str(),
                     differences.c_str());
        std::abort();
    }
}

template <class R> void readOne(std::string_view json) {
    R record;
    try {
        RecordFromJson(json, record);
    } catch (const JsonReadError&) {
        return;
    }
    checkRoundTrip(record);
}

template <class R> void readArray(std::string_view json) {
    TOrmObjArray<R> records;
    try {
        RecordArrayFromJson(json, records);
    } catch (const JsonReadError&) {
        return;
    }
    for (const auto& record : records) {
        checkRoundTrip(*record);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t kind = input.byte();
    const std::string_view json = input.rest();
    switch (kind % 6) {
    case 0:
        readOne<TOrmUser>(json);
        break;
    case 1:
        readOne<TOrmUserLogs>(json);
        break;
    case 2:
        readOne<TOrmReload>(json);
        break;
    case 3:
        readArray<TOrmUser>(json);
        break;
    case 4:
        readArray<TOrmUserLogs>(json);
        break;
    default:
        readArray<TOrmReload>(json);
        fuzz::compareReloadReaders(json);
        break;
    }
    return 0;
}
