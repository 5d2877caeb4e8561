/*
 * Declares the calls that client and server share, so code written against an interface works with
 * a local implementation or a remote proxy alike. Lists and records come back through reference
 * parameters, while the return value is a bool or a 64-bit integer. The dispatcher builds its
 * argument storage from these signatures, so a changed parameter must be changed in the contract
 * table as well.
 */
#pragma once

#include "orm_reload.h"
#include "orm_user.h"
#include "orm_user_logs.h"

namespace cartwell {

// The three remote contracts as C++ interfaces, one virtual function per method in declared
// order. The client's proxies and the reference server implement them. In-out and out
// parameters are references that the call fills.

class IUserService {
public:
    virtual ~IUserService() = default;
    virtual bool ListUsers(bool aActiveOnly, TOrmUserObjArray& Data) = 0;
    // The record is not const, so an implementation may change it; CreateReload below takes its
    // record as const.
    virtual std::int64_t CreateUser(TOrmUser& Data) = 0;
    virtual bool ReadUser(std::int64_t aID, TOrmUser& Data) = 0;
    virtual bool UpdateUser(TOrmUser& Data) = 0;
    virtual bool DeleteUser(std::int64_t aID) = 0;
    virtual bool ListTechs(TRawUtf8DynArray& Data) = 0;
    virtual bool ChangePassword(TID UserID, const RawUtf8& NewPass) = 0;
    virtual bool GetUser(const RawUtf8& UserName, const RawUtf8& UserPass, TOrmUser& Data) = 0;
};

class IUserLogsService {
public:
    virtual ~IUserLogsService() = default;
    virtual bool ListUserLogs(std::int64_t aLimit, TOrmUserLogsObjArray& Data) = 0;
    virtual std::int64_t CreateEntry(TOrmUserLogs& Data) = 0;
    virtual bool DeleteUserLogs(const TIDDynArray& aIDArray) = 0;
};

class IReloadService {
public:
    virtual ~IReloadService() = default;
    virtual bool ListReloads(TOrmReloadObjArray& Data) = 0;
    virtual std::int64_t CreateReload(const TOrmReload& Data) = 0;
    virtual bool ReadReload(std::int64_t aID, TOrmReload& Data) = 0;
    virtual bool UpdateReload(const TOrmReload& Data) = 0;
    // Takes the whole record, unlike DeleteUser, which takes an ID, and DeleteUserLogs, which
    // takes an array of them.
    virtual bool DeleteReload(const TOrmReload& Data) = 0;
    virtual bool FetchReloaders(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchUsers(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchCalibers(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchPowders(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchBullets(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchPrimers(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchCases(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchCOLs(TRawUtf8DynArray& Data) = 0;
    virtual bool FetchWeights(TRawUtf8DynArray& Data) = 0;
};

} // namespace cartwell
