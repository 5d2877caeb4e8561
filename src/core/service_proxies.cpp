/*
 * Forwards each interface method to the shared call template of ServiceProxy, so that no method
 * here deals with JSON or the connection itself. Three things vary from one method to the next:
 * the result type, the method's index in the contract table and the arguments. The arguments must
 * stand in the table's order, outputs included, because they are matched by position.
 */
#include "service_proxies.h"

#include <utility>

namespace cartwell {

namespace um = user_methods;
namespace lm = user_logs_methods;
namespace rm = reload_methods;

// The base class takes over the shared pointer and throws std::logic_error if it is null. Several
// proxies can be given the same connection.
UserServiceProxy::UserServiceProxy(std::shared_ptr<RestConnection> client)
    : ServiceProxy(std::move(client), UserServiceContract()) {}

// The result type is spelled out because the arguments do not reveal it. Data is passed along
// although it is an output, since it has its own place in the table and has to be filled from the
// reply.
bool UserServiceProxy::ListUsers(bool aActiveOnly, TOrmUserObjArray& Data) {
    return call<bool>(um::ListUsers, aActiveOnly, Data);
}
// The result is a 64-bit integer here, not a bool; a wrong template argument would ask for another
// kind of JSON value.
std::int64_t UserServiceProxy::CreateUser(TOrmUser& Data) {
    return call<std::int64_t>(um::CreateUser, Data);
}
bool UserServiceProxy::ReadUser(std::int64_t aID, TOrmUser& Data) {
    return call<bool>(um::ReadUser, aID, Data);
}
bool UserServiceProxy::UpdateUser(TOrmUser& Data) {
    return call<bool>(um::UpdateUser, Data);
}
bool UserServiceProxy::DeleteUser(std::int64_t aID) {
    return call<bool>(um::DeleteUser, aID);
}
bool UserServiceProxy::ListTechs(TRawUtf8DynArray& Data) {
    return call<bool>(um::ListTechs, Data);
}
// Both arguments are inputs, so the bool is all that comes back.
bool UserServiceProxy::ChangePassword(TID UserID, const RawUtf8& NewPass) {
    return call<bool>(um::ChangePassword, UserID, NewPass);
}
// The name and the password are both RawUtf8, so swapping them would compile and pass a check of
// types; only their order keeps them apart.
bool UserServiceProxy::GetUser(const RawUtf8& UserName, const RawUtf8& UserPass, TOrmUser& Data) {
    return call<bool>(um::GetUser, UserName, UserPass, Data);
}

// Indices from lm belong to this contract. An index from another namespace would pick whatever
// method has that position here.
UserLogsServiceProxy::UserLogsServiceProxy(std::shared_ptr<RestConnection> client)
    : ServiceProxy(std::move(client), UserLogsServiceContract()) {}

bool UserLogsServiceProxy::ListUserLogs(std::int64_t aLimit, TOrmUserLogsObjArray& Data) {
    return call<bool>(lm::ListUserLogs, aLimit, Data);
}
std::int64_t UserLogsServiceProxy::CreateEntry(TOrmUserLogs& Data) {
    return call<std::int64_t>(lm::CreateEntry, Data);
}
bool UserLogsServiceProxy::DeleteUserLogs(const TIDDynArray& aIDArray) {
    return call<bool>(lm::DeleteUserLogs, aIDArray);
}

ReloadServiceProxy::ReloadServiceProxy(std::shared_ptr<RestConnection> client)
    : ServiceProxy(std::move(client), ReloadServiceContract()) {}

// The proxy receives the list as records; the server's direct way of writing it changes nothing on
// this side.
bool ReloadServiceProxy::ListReloads(TOrmReloadObjArray& Data) {
    return call<bool>(rm::ListReloads, Data);
}
std::int64_t ReloadServiceProxy::CreateReload(const TOrmReload& Data) {
    return call<std::int64_t>(rm::CreateReload, Data);
}
bool ReloadServiceProxy::ReadReload(std::int64_t aID, TOrmReload& Data) {
    return call<bool>(rm::ReadReload, aID, Data);
}
bool ReloadServiceProxy::UpdateReload(const TOrmReload& Data) {
    return call<bool>(rm::UpdateReload, Data);
}
bool ReloadServiceProxy::DeleteReload(const TOrmReload& Data) {
    return call<bool>(rm::DeleteReload, Data);
}
// The Fetch methods have the same signature, so the compiler cannot notice a wrong index among
// them.
bool ReloadServiceProxy::FetchReloaders(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchReloaders, Data);
}
bool ReloadServiceProxy::FetchUsers(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchUsers, Data);
}
bool ReloadServiceProxy::FetchCalibers(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchCalibers, Data);
}
bool ReloadServiceProxy::FetchPowders(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchPowders, Data);
}
bool ReloadServiceProxy::FetchBullets(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchBullets, Data);
}
bool ReloadServiceProxy::FetchPrimers(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchPrimers, Data);
}
bool ReloadServiceProxy::FetchCases(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchCases, Data);
}
bool ReloadServiceProxy::FetchCOLs(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchCOLs, Data);
}
bool ReloadServiceProxy::FetchWeights(TRawUtf8DynArray& Data) {
    return call<bool>(rm::FetchWeights, Data);
}

} // namespace cartwell
