/*
 * Declares in-memory versions of the user, user log and reload services. Each holds its records in
 * a public list that a test can fill or inspect directly, beside a private counter from which the
 * create calls take IDs. Nothing here locks, so calls from several threads must be serialised by
 * the caller.
 */
#pragma once

#include "core/service_interfaces.h"

#include <cstdint>

namespace cartwell::test {

// The three contracts over plain vectors: enough behaviour for round trips through the proxies
// and the dispatcher, and for serving benchmarks without a database.

class MemoryUserService final : public IUserService {
public:
    // Elements must not be null, as the methods dereference them unchecked. A user added here
    // directly does not move nextID_, so its ID has to be chosen with that in mind.
    TOrmUserObjArray users;

    bool ListUsers(bool aActiveOnly, TOrmUserObjArray& Data) override;
    std::int64_t CreateUser(TOrmUser& Data) override;
    bool ReadUser(std::int64_t aID, TOrmUser& Data) override;
    bool UpdateUser(TOrmUser& Data) override;
    bool DeleteUser(std::int64_t aID) override;
    bool ListTechs(TRawUtf8DynArray& Data) override;
    bool ChangePassword(TID UserID, const RawUtf8& NewPass) override;
    bool GetUser(const RawUtf8& UserName, const RawUtf8& UserPass, TOrmUser& Data) override;

private:
    TOrmUser* find(TID id);
    // Starts at 1 because CreateUser returns 0 for a refusal. It only grows, so the ID of a
    // deleted user is not given out again.
    TID nextID_ = 1;
};

class MemoryUserLogsService final : public IUserLogsService {
public:
    // CreateEntry appends, and ListUserLogs relies on this order to return the newest first.
    TOrmUserLogsObjArray entries; // oldest first

    bool ListUserLogs(std::int64_t aLimit, TOrmUserLogsObjArray& Data) override;
    std::int64_t CreateEntry(TOrmUserLogs& Data) override;
    bool DeleteUserLogs(const TIDDynArray& aIDArray) override;

private:
    TID nextID_ = 1;
};

class MemoryReloadService final : public IReloadService {
public:
    // Use load() to fill this with records that have IDs, since it also moves the counter past
    // them.
    TOrmReloadObjArray reloads;

    // Takes records that already carry their IDs.
    void load(TOrmReloadObjArray records);

    bool ListReloads(TOrmReloadObjArray& Data) override;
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

private:
    TOrmReload* find(TID id);
    bool distinct(TOrmReload::Text TOrmReload::*field, TRawUtf8DynArray& Data) const;
    TID nextID_ = 1;
};

} // namespace cartwell::test
