#pragma once

// The indexed list reader held to On-Demand: where it takes a list, it must give the records
// On-Demand gives. Aborts, naming the input, where it does not.

#include "core/indexed_array_reader.h"
#include "core/orm_reload.h"
#include "support/on_demand_list.h"
#include "support/record_compare.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace cartwell::fuzz {

[[noreturn]] inline void failIndexed(std::string_view json, const char* problem) {
    std::fprintf(stderr, "indexed reader: %s for %.*s\n", problem, static_cast<int>(json.size()),
                 json.data());
    std::abort();
}

inline void compareReloadReaders(std::string_view json) {
    const simdjson::padded_string padded(json);
    TOrmReloadObjArray indexed;
    if (!ReadIndexedRecordArray(padded, indexed)) {
        return; // left to On-Demand, which the public reader then is
    }
    TOrmReloadObjArray onDemand;
    if (!test::ReadReloadsOnDemand(padded, onDemand)) {
        failIndexed(json, "took a list On-Demand refuses");
    }
    if (indexed.size() != onDemand.size()) {
        failIndexed(json, "read another number of records");
    }
    for (std::size_t i = 0; i < indexed.size(); ++i) {
        const std::string differences = test::RecordDifferences(*onDemand[i], *indexed[i]);
        if (!differences.empty()) {
            std::fprintf(stderr, "record %zu differs:\n%s\n", i, differences.c_str());
            failIndexed(json, "read another record");
        }
    }
}

} // namespace cartwell::fuzz
