#pragma once

#include "core/service_interfaces.h"

namespace cartwell::test {

// A reload service that refuses every call, as the server does when it will not: fakes that
// only need one method derive from it and override that one.
class ReloadServiceRefusingAll : public IReloadService {
public:
    bool ListReloads(TOrmReloadObjArray&) override { return false; }
    std::int64_t CreateReload(const TOrmReload&) override { return 0; }
    bool ReadReload(std::int64_t, TOrmReload&) override { return false; }
    bool UpdateReload(const TOrmReload&) override { return false; }
    bool DeleteReload(const TOrmReload&) override { return false; }
    bool FetchReloaders(TRawUtf8DynArray&) override { return false; }
    bool FetchUsers(TRawUtf8DynArray&) override { return false; }
    bool FetchCalibers(TRawUtf8DynArray&) override { return false; }
    bool FetchPowders(TRawUtf8DynArray&) override { return false; }
    bool FetchBullets(TRawUtf8DynArray&) override { return false; }
    bool FetchPrimers(TRawUtf8DynArray&) override { return false; }
    bool FetchCases(TRawUtf8DynArray&) override { return false; }
    bool FetchCOLs(TRawUtf8DynArray&) override { return false; }
    bool FetchWeights(TRawUtf8DynArray&) override { return false; }
};

} // namespace cartwell::test
