#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cartwell {

// The one description of the three remote contracts. The client's proxies and the server's
// dispatcher both read it, so the two sides cannot disagree on names, order or direction.

enum class ParamDirection : std::uint8_t { In, InOut, Out };

enum class ParamType : std::uint8_t {
    Boolean,
    Int64,
    ID,
    RawUtf8,
    User,
    UserLogs,
    Reload,
    UserArray,
    UserLogsArray,
    ReloadArray,
    RawUtf8Array,
    IDArray,
};

// The type's name as the contracts declare it ("TOrmUserObjArray", "Boolean", ...).
std::string_view ParamTypeName(ParamType type);

struct ParamInfo {
    std::string_view name;
    ParamDirection direction;
    ParamType type;

    bool isSent() const { return direction != ParamDirection::Out; }
    bool isReturned() const { return direction != ParamDirection::In; }
};

struct MethodInfo {
    std::string_view name;
    std::span<const ParamInfo> params;
    ParamType result; // Boolean or Int64
};

struct ContractInfo {
    std::string_view interfaceName; // "IUserService"
    std::string_view guid;
    std::string_view serviceName; // the interface name without its leading I
    std::string_view contractText;
    std::span<const MethodInfo> methods;

    const MethodInfo* findMethod(std::string_view name) const;
};

const ContractInfo& UserServiceContract();
const ContractInfo& UserLogsServiceContract();
const ContractInfo& ReloadServiceContract();

// In the order a connection defines them.
std::span<const ContractInfo* const> AllContracts();

// Method indexes in declared order, for the proxies and the dispatcher.
namespace user_methods {
enum : std::size_t {
    ListUsers,
    CreateUser,
    ReadUser,
    UpdateUser,
    DeleteUser,
    ListTechs,
    ChangePassword,
    GetUser
};
}
namespace user_logs_methods {
enum : std::size_t { ListUserLogs, CreateEntry, DeleteUserLogs };
}
namespace reload_methods {
enum : std::size_t {
    ListReloads,
    CreateReload,
    ReadReload,
    UpdateReload,
    DeleteReload,
    FetchReloaders,
    FetchUsers,
    FetchCalibers,
    FetchPowders,
    FetchBullets,
    FetchPrimers,
    FetchCases,
    FetchCOLs,
    FetchWeights,
};
}

} // namespace cartwell
