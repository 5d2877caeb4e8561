#pragma once

// A list of reloads read by the On-Demand reader alone, as a list inside a reply's envelope is
// read: what the faster readers are held to.

#include "core/orm_reload.h"
#include "core/record_json.h"

#include <simdjson.h>

namespace cartwell::test {

// False where On-Demand rejects the document, or finds more after the list.
inline bool ReadReloadsOnDemand(simdjson::padded_string_view json, TOrmReloadObjArray& records) {
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::value value;
    if (parser.iterate(json).get(document) || document.get_value().get(value)) {
        return false;
    }
    try {
        ReadRecordArray(value, records, json.size());
    } catch (const JsonReadError&) {
        return false;
    }
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

} // namespace cartwell::test
