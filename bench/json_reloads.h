#pragma once

#include "core/record_json.h"
#include "support/reload_service_refusing_all.h"

#include <simdjson.h>

namespace cartwell::bench {

// Serves a fixed list the way the proxy would: decoded from its JSON on every call, so the
// page's records are laid out in memory as a real fetch lays them out.
class JsonReloads final : public test::ReloadServiceRefusingAll {
public:
    explicit JsonReloads(const TOrmReloadObjArray& reloads) : json_(RecordArrayToJson(reloads)) {}

    bool ListReloads(TOrmReloadObjArray& Data) override {
        simdjson::ondemand::parser parser;
        RecordArrayFromPaddedJson(parser, json_, Data);
        return true;
    }

private:
    simdjson::padded_string json_;
};

} // namespace cartwell::bench
