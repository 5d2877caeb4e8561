/*
 * Holds the parameter, method and contract tables of the three services as compile-time constants,
 * with the functions that look them up. A contract spans a method table and a method spans a
 * parameter table, so the arrays are declared from the inside out. Lookups copy no table: the
 * references and pointers handed out refer to these constants and stay valid for the whole run. A
 * method's position in its table is also its index in the header's enums, so the two must change
 * together.
 */
#include "service_contracts.h"

#include <array>

namespace cartwell {

namespace {

using D = ParamDirection;
using T = ParamType;

// IUserService
constexpr ParamInfo kListUsers[] = {{"aActiveOnly", D::In, T::Boolean},
                                    {"Data", D::Out, T::UserArray}};
// Shared by CreateUser and UpdateUser. InOut makes both isSent() and isReturned() true, so the
// record travels in both directions.
constexpr ParamInfo kUserData[] = {{"Data", D::InOut, T::User}};
constexpr ParamInfo kReadUser[] = {{"aID", D::In, T::Int64}, {"Data", D::InOut, T::User}};
constexpr ParamInfo kDeleteUser[] = {{"aID", D::In, T::Int64}};
constexpr ParamInfo kListTechs[] = {{"Data", D::Out, T::RawUtf8Array}};
constexpr ParamInfo kChangePassword[] = {{"UserID", D::In, T::ID}, {"NewPass", D::In, T::RawUtf8}};
constexpr ParamInfo kGetUser[] = {
    {"UserName", D::In, T::RawUtf8}, {"UserPass", D::In, T::RawUtf8}, {"Data", D::InOut, T::User}};

// Follows user_methods: ReadUser is entry 2 in both. An insertion in one place only would shift
// each later index onto another method.
constexpr MethodInfo kUserMethods[] = {
    {"ListUsers", kListUsers, T::Boolean},
    {"CreateUser", kUserData, T::Int64},
    {"ReadUser", kReadUser, T::Boolean},
    {"UpdateUser", kUserData, T::Boolean},
    {"DeleteUser", kDeleteUser, T::Boolean},
    {"ListTechs", kListTechs, T::Boolean},
    {"ChangePassword", kChangePassword, T::Boolean},
    {"GetUser", kGetUser, T::Boolean},
};

// IUserLogsService
constexpr ParamInfo kListUserLogs[] = {{"aLimit", D::In, T::Int64},
                                       {"Data", D::Out, T::UserLogsArray}};
constexpr ParamInfo kCreateEntry[] = {{"Data", D::InOut, T::UserLogs}};
constexpr ParamInfo kDeleteUserLogs[] = {{"aIDArray", D::In, T::IDArray}};

constexpr MethodInfo kUserLogsMethods[] = {
    {"ListUserLogs", kListUserLogs, T::Boolean},
    {"CreateEntry", kCreateEntry, T::Int64},
    {"DeleteUserLogs", kDeleteUserLogs, T::Boolean},
};

// IReloadService
constexpr ParamInfo kListReloads[] = {{"Data", D::Out, T::ReloadArray}};
// Shared by the create, update and delete entries, so DeleteReload takes a whole record where
// DeleteUser takes an aID. Being In, the record is not returned.
constexpr ParamInfo kReloadIn[] = {{"Data", D::In, T::Reload}};
constexpr ParamInfo kReadReload[] = {{"aID", D::In, T::Int64}, {"Data", D::Out, T::Reload}};
constexpr ParamInfo kFetch[] = {{"Data", D::Out, T::RawUtf8Array}};

// Reads left to right, then down: DeleteReload is entry 4, FetchReloaders 5 and FetchWeights 13,
// as in reload_methods. The nine Fetch entries share kFetch and differ only in name.
constexpr MethodInfo kReloadMethods[] = {
    {"ListReloads", kListReloads, T::Boolean}, {"CreateReload", kReloadIn, T::Int64},
    {"ReadReload", kReadReload, T::Boolean},   {"UpdateReload", kReloadIn, T::Boolean},
    {"DeleteReload", kReloadIn, T::Boolean},   {"FetchReloaders", kFetch, T::Boolean},
    {"FetchUsers", kFetch, T::Boolean},        {"FetchCalibers", kFetch, T::Boolean},
    {"FetchPowders", kFetch, T::Boolean},      {"FetchBullets", kFetch, T::Boolean},
    {"FetchPrimers", kFetch, T::Boolean},      {"FetchCases", kFetch, T::Boolean},
    {"FetchCOLs", kFetch, T::Boolean},         {"FetchWeights", kFetch, T::Boolean},
};

constexpr ContractInfo kUserService{"IUserService", "{C905C4D8-25EC-4187-B461-54D390D52082}",
                                    "UserService", "1", kUserMethods};
constexpr ContractInfo kUserLogsService{"IUserLogsService",
                                        "{4624C148-CE40-467A-8230-A8A52BC648C2}", "UserLogsService",
                                        "1", kUserLogsMethods};
constexpr ContractInfo kReloadService{"IReloadService", "{2EBF3C0B-8D43-407E-B54F-BE43995BD403}",
                                      "ReloadService", "1", kReloadMethods};

// Pointers rather than copies, so an entry here is the same object that the matching accessor
// returns.
constexpr std::array<const ContractInfo*, 3> kAll{&kUserService, &kUserLogsService,
                                                  &kReloadService};

} // namespace

std::string_view ParamTypeName(ParamType type) {
    // There is no default label, so a compiler's switch warning can point out an enumerator added
    // without a name.
    switch (type) {
    case T::Boolean:
        return "Boolean";
    case T::Int64:
        return "Int64";
    case T::ID:
        return "TID";
    case T::RawUtf8:
        return "RawUtf8";
    case T::User:
        return "TOrmUser";
    case T::UserLogs:
        return "TOrmUserLogs";
    case T::Reload:
        return "TOrmReload";
    case T::UserArray:
        return "TOrmUserObjArray";
    case T::UserLogsArray:
        return "TOrmUserLogsObjArray";
    case T::ReloadArray:
        return "TOrmReloadObjArray";
    case T::RawUtf8Array:
        return "TRawUtf8DynArray";
    case T::IDArray:
        return "TIDDynArray";
    }
    return "?";
}

// Compares names exactly, case included, in table order: for the user contract "ReadUser" gives
// entry 2 and "readuser" gives nullptr. The result points into the table, so subtracting
// methods.data() yields the method's index.
const MethodInfo* ContractInfo::findMethod(std::string_view name) const {
    for (const MethodInfo& method : methods) {
        if (method.name == name) {
            return &method;
        }
    }
    return nullptr;
}

const ContractInfo& UserServiceContract() {
    return kUserService;
}
const ContractInfo& UserLogsServiceContract() {
    return kUserLogsService;
}
const ContractInfo& ReloadServiceContract() {
    return kReloadService;
}

std::span<const ContractInfo* const> AllContracts() {
    return kAll;
}

} // namespace cartwell
