#pragma once

#include "core/service_dispatcher.h"
#include "core/service_interfaces.h"
#include "server/storage.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace cartwell::server {

class StoredReloadService : public IReloadService, public IReloadListingWriter {
public:
    explicit StoredReloadService(Storage& storage) : storage_(storage) {}

    bool ListReloads(TOrmReloadObjArray& Data) override;
    bool WriteReloadListing(std::string& out) override;
    std::int64_t CreateReload(const TOrmReload& Data) override;
    bool ReadReload(std::int64_t aID, TOrmReload& Data) override;
    bool UpdateReload(const TOrmReload& Data) override;
    bool DeleteReload(const TOrmReload& Data) override;
    // The fetch methods give the distinct non-empty values of their field, sorted byte-wise.
    bool FetchReloaders(TRawUtf8DynArray& Data) override;
    bool FetchUsers(TRawUtf8DynArray& Data) override;
    bool FetchCalibers(TRawUtf8DynArray& Data) override;
    bool FetchPowders(TRawUtf8DynArray& Data) override;
    bool FetchBullets(TRawUtf8DynArray& Data) override;
    bool FetchPrimers(TRawUtf8DynArray& Data) override;
    bool FetchCases(TRawUtf8DynArray& Data) override;
    bool FetchCOLs(TRawUtf8DynArray& Data) override;
    bool FetchWeights(TRawUtf8DynArray& Data) override;

private:
    bool fetchDistinct(std::string_view field, TRawUtf8DynArray& Data);

    Storage& storage_;
    // The last listing's size: the next one is reserved at once instead of grown step by step.
    std::atomic<std::size_t> listingBytes_{0};
};

} // namespace cartwell::server
