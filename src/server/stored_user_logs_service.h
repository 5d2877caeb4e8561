#pragma once

#include "core/service_interfaces.h"
#include "server/storage.h"

namespace cartwell::server {

class StoredUserLogsService : public IUserLogsService {
public:
    explicit StoredUserLogsService(Storage& storage) : storage_(storage) {}

    // The newest aLimit entries, newest first; none for aLimit <= 0.
    bool ListUserLogs(std::int64_t aLimit, TOrmUserLogsObjArray& Data) override;
    std::int64_t CreateEntry(TOrmUserLogs& Data) override;
    // Deletes the listed entries that exist; false when none of them did.
    bool DeleteUserLogs(const TIDDynArray& aIDArray) override;

private:
    Storage& storage_;
};

} // namespace cartwell::server
