// A reply body read as the result of one method of one of the three services, through the
// client's proxies and its real transport. A refused reply is a RestError; anything else that
// escapes is a finding.

#include "core/service_proxies.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace cartwell;

// Members are built in the order they are declared, so the server must stay first: each proxy
// takes its connection while it is being built. They are torn down in reverse, which leaves the
// server standing until the last proxy is gone.
struct Proxies {
    fuzz::ReplyServer server;
    UserServiceProxy users{server.connection()};
    UserLogsServiceProxy userLogs{server.connection()};
    ReloadServiceProxy reloads{server.connection()};
};

// The remainder maps any byte to one of the eight calls: 255 % 8 is 7. Arguments are fixed because
// only the reply is under test, and the output objects are new on each call so no record carries
// over from an earlier input.
void callUserMethod(UserServiceProxy& users, std::size_t method) {
    TOrmUser user;
    TOrmUserObjArray list;
    TRawUtf8DynArray texts;
    switch (method % 8) {
    case user_methods::ListUsers:
        users.ListUsers(true, list);
        break;
    case user_methods::CreateUser:
        users.CreateUser(user);
        break;
    case user_methods::ReadUser:
        users.ReadUser(1, user);
        break;
    case user_methods::UpdateUser:
        users.UpdateUser(user);
        break;
    case user_methods::DeleteUser:
        users.DeleteUser(1);
        break;
    case user_methods::ListTechs:
        users.ListTechs(texts);
        break;
    case user_methods::ChangePassword:
        users.ChangePassword(1, "x");
        break;
    // Takes the one remainder that no case above names, so every value leads to a call.
    default:
        users.GetUser("a", "b", user);
        break;
    }
}

void callUserLogsMethod(UserLogsServiceProxy& userLogs, std::size_t method) {
    TOrmUserLogs entry;
    TOrmUserLogsObjArray list;
    switch (method % 3) {
    case user_logs_methods::ListUserLogs:
        userLogs.ListUserLogs(10, list);
        break;
    case user_logs_methods::CreateEntry:
        userLogs.CreateEntry(entry);
        break;
    default:
        // The default branch again stands for the remaining method; the two IDs only fill the
        // request.
        userLogs.DeleteUserLogs({1, 2});
        break;
    }
}

// Same scheme with fourteen methods, so 255 selects 255 % 14 = 3. The list methods that return
// texts share one array, since just one of them runs per call.
void callReloadMethod(ReloadServiceProxy& reloads, std::size_t method) {
    TOrmReload reload;
    TOrmReloadObjArray list;
    TRawUtf8DynArray texts;
    switch (method % 14) {
    case reload_methods::ListReloads:
        reloads.ListReloads(list);
        break;
    case reload_methods::CreateReload:
        reloads.CreateReload(reload);
        break;
    case reload_methods::ReadReload:
        reloads.ReadReload(1, reload);
        break;
    case reload_methods::UpdateReload:
        reloads.UpdateReload(reload);
        break;
    case reload_methods::DeleteReload:
        reloads.DeleteReload(reload);
        break;
    case reload_methods::FetchReloaders:
        reloads.FetchReloaders(texts);
        break;
    case reload_methods::FetchUsers:
        reloads.FetchUsers(texts);
        break;
    case reload_methods::FetchCalibers:
        reloads.FetchCalibers(texts);
        break;
    case reload_methods::FetchPowders:
        reloads.FetchPowders(texts);
        break;
    case reload_methods::FetchBullets:
        reloads.FetchBullets(texts);
        break;
    case reload_methods::FetchPrimers:
        reloads.FetchPrimers(texts);
        break;
    case reload_methods::FetchCases:
        reloads.FetchCases(texts);
        break;
    case reload_methods::FetchCOLs:
        reloads.FetchCOLs(texts);
        break;
    default:
        reloads.FetchWeights(texts);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built at the first input and kept for the whole run, so server and connections are shared by
    // all inputs. Whatever an input leaves in the server has to be cleared at the end.
    static Proxies proxies;
    fuzz::Input input(data, size);
    const std::uint8_t service = input.byte();
    const std::uint8_t method = input.byte();
    // The reply must be in place before the proxy is called, because the call is what fetches it.
    // The status is always 200, so it is the body that decides whether the proxy refuses.
    proxies.server.setReply(200, input.rest());
    try {
        // A first byte of 4 gives 4 % 3 = 1, the user logs; the second byte is reduced inside the
        // chosen function.
        switch (service % 3) {
        case 0:
            callUserMethod(proxies.users, method);
            break;
        case 1:
            callUserLogsMethod(proxies.userLogs, method);
            break;
        default:
            callReloadMethod(proxies.reloads, method);
            break;
        }
    } catch (const RestError&) {
        // the refusal a broken reply must give
    }
    // Reached after a refusal too, since the handler above falls through to here. Any other
    // exception leaves the function and ends the run.
    proxies.server.forget();
    return 0;
}
