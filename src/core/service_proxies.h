#pragma once

#include "service_interfaces.h"
#include "service_proxy.h"

#include <memory>

namespace cartwell {

// The client's side of each contract: every method is one remote call.

class UserServiceProxy final : public ServiceProxy, public IUserService {
public:
    // Throws std::logic_error for a null connection, so an existing proxy has one. The pointer is
    // shared, which keeps the connection alive as long as the proxy.
    explicit UserServiceProxy(std::shared_ptr<RestConnection> client);
    bool ListUsers(bool aActiveOnly, TOrmUserObjArray& Data) override;
    std::int64_t CreateUser(TOrmUser& Data) override;
    bool ReadUser(std::int64_t aID, TOrmUser& Data) override;
    bool UpdateUser(TOrmUser& Data) override;
    bool DeleteUser(std::int64_t aID) override;
    bool ListTechs(TRawUtf8DynArray& Data) override;
    bool ChangePassword(TID UserID, const RawUtf8& NewPass) override;
    bool GetUser(const RawUtf8& UserName, const RawUtf8& UserPass, TOrmUser& Data) override;
};

// Being final, the class is not a base to extend; a new method goes into the interface, the
// contract table and the dispatcher's handler array as well.
class UserLogsServiceProxy final : public ServiceProxy, public IUserLogsService {
public:
    explicit UserLogsServiceProxy(std::shared_ptr<RestConnection> client);
    bool ListUserLogs(std::int64_t aLimit, TOrmUserLogsObjArray& Data) override;
    std::int64_t CreateEntry(TOrmUserLogs& Data) override;
    bool DeleteUserLogs(const TIDDynArray& aIDArray) override;
};

class ReloadServiceProxy final : public ServiceProxy, public IReloadService {
public:
    explicit ReloadServiceProxy(std::shared_ptr<RestConnection> client);
    bool ListReloads(TOrmReloadObjArray& Data) override;
    // The record is const, so nothing can be written back into it; the caller has to take what it
    // needs from the returned integer.
    std::int64_t CreateReload(const TOrmReload& Data) override;
    bool ReadReload(std::int64_t aID, TOrmReload& Data) override;
    bool UpdateReload(const TOrmReload& Data) override;
    bool DeleteReload(const TOrmReload& Data) override;
    bool FetchReloaders(TRawUtf8DynArray& Data) override;
    bool FetchUsers(TRawUtf8DynArray& Data) override;
    bool FetchCalibers(TRawUtf8DynArray& Data) override;
    bool FetchPowders(TRawUtf8DynArray& Data) override;
    bool FetchBullets(TRawUtf8DynArray& Data) override;
    bool FetchPrimers(TRawUtf8DynArray& Data) override;
    bool FetchCases(TRawUtf8DynArray& Data) override;
    bool FetchCOLs(TRawUtf8DynArray& Data) override;
    bool FetchWeights(TRawUtf8DynArray& Data) override;
};

} // namespace cartwell
