#pragma once

#include "support/reload_service_refusing_all.h"

#include <memory>

namespace cartwell::test {

// The reload service as a page sees it: ListReloads answers with copies of `records` (or
// refuses, when told to) and counts its calls; everything else is refused.
class ListedReloads : public ReloadServiceRefusingAll {
public:
    TOrmReloadObjArray records;
    bool refuse = false;
    int lists = 0;

    bool ListReloads(TOrmReloadObjArray& Data) override {
        ++lists;
        if (refuse) {
            return false;
        }
        for (const auto& record : records) {
            Data.push_back(std::make_unique<TOrmReload>(*record));
        }
        return true;
    }

    // A record with this ID at the end of the list, for the caller to fill.
    TOrmReload& add(TID id) {
        records.push_back(std::make_unique<TOrmReload>());
        records.back()->ID = id;
        return *records.back();
    }
};

} // namespace cartwell::test
