/*
 * Routes a request target to one of three services and turns the JSON array in its body into a
 * typed C++ call. Dispatch picks the service, dispatchTo finds the method's position in the
 * contract table and runs the handler at the same position of that service's array, and the
 * handler reads the parameters, calls the implementation and writes the reply. Argument types come
 * from the member function's signature at compile time, names and directions from the table at run
 * time, so the two must agree. Bad requests become error replies, while exceptions from an
 * implementation pass through.
 */
#include "service_dispatcher.h"

#include "service_marshal.h"

#include <array>
#include <optional>
#include <tuple>

#include <simdjson.h>

namespace cartwell {

namespace {

// The status is repeated in the body as errorCode, so a client sees the same number in both
// places.
DispatchReply errorReply(int status, std::string_view text) {
    DispatchReply reply;
    reply.status = status;
    reply.body = "{\"errorCode\":" + std::to_string(status) + ",\"errorText\":";
    // The text may quote a name from the request, which can be any bytes.
    AppendJsonString(reply.body, ReplaceInvalidUtf8(text));
    reply.body += "}";
    return reply;
}

// Marks a fault whose message is already complete, so that readParameters can turn it into a 406
// reply next to the parser's own errors.
class BadParameters : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Roughly what a value takes as JSON, for reserving the reply once.
template <class T> std::size_t estimatedJsonSize(const T&) {
    // A flat figure for every type without an overload below, which includes a single text
    // parameter.
    return 32;
}
// Each field counts its name plus 24 bytes, and a text field its length too: a 5-letter name
// holding 10 bytes of text adds 5 + 24 + 10 = 39. An estimate that is too low only makes the
// string grow later.
template <class R> std::size_t estimatedRecordSize(const R& record) {
    std::size_t size = 32;
    for (const auto& field : R::Fields()) {
        size += field.name.size() + 24;
        if (field.kind == FieldKind::Text) {
            size += (record.*field.text).size();
        }
    }
    return size;
}
std::size_t estimatedJsonSize(const TOrmUser& record) {
    return estimatedRecordSize(record);
}
std::size_t estimatedJsonSize(const TOrmUserLogs& record) {
    return estimatedRecordSize(record);
}
std::size_t estimatedJsonSize(const TOrmReload& record) {
    return estimatedRecordSize(record);
}
// An empty slot in the array is counted as 8 bytes, as there is no record to look into.
template <class R> std::size_t estimatedJsonSize(const TOrmObjArray<R>& records) {
    std::size_t size = 16;
    for (const auto& record : records) {
        size += record ? estimatedRecordSize(*record) : 8;
    }
    return size;
}
// The 4 extra bytes per value leave room for quotes and a comma; two values of 3 bytes give 16 + 7
// + 7 = 30.
std::size_t estimatedJsonSize(const TRawUtf8DynArray& values) {
    std::size_t size = 16;
    for (const auto& value : values) {
        size += value.size() + 4;
    }
    return size;
}

// Calls f for 0 to N - 1 in order. The index arrives as an integral_constant, so the callback can
// use it both in std::get<i> and as a plain subscript of the table.
template <std::size_t N, class F> void forEachIndex(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<N>{});
}

template <class Iface>
using Handler = DispatchReply (*)(Iface&, const MethodInfo&, simdjson::padded_string_view,
                                  std::string& storage);

// Reads the sent values in table order into values; an error reply when the body does not fit
// the method. The C++ signature and the table must agree, which the contract tests hold.
template <class... Values>
std::optional<DispatchReply> readParameters(const MethodInfo& m, simdjson::padded_string_view body,
                                            std::tuple<Values...>& values) {
    // Checked first, because the loop below indexes the table by tuple position and would run past
    // its end if the table were shorter.
    if (m.params.size() != sizeof...(Values)) {
        return errorReply(500, "method does not match its contract");
    }
    simdjson::ondemand::parser parser;
    try {
        simdjson::ondemand::document document = parser.iterate(body);
        simdjson::ondemand::array items = document.get_array();
        auto item = items.begin();
        const auto end = items.end();
        forEachIndex<sizeof...(Values)>([&](auto i) {
            // A parameter that is not sent uses up no JSON item: its slot in the tuple keeps its
            // initial value and item stays where it is.
            if (!m.params[i].isSent()) {
                return;
            }
            if (item == end) {
                throw BadParameters("missing parameter " + std::string(m.params[i].name));
            }
            try {
                // Any failure in reading the value, the parser's included, is caught here so that
                // the message can name the parameter.
                marshal::readValue((*item).value(), std::get<i>(values));
            } catch (const std::exception& error) {
                throw BadParameters("parameter " + std::string(m.params[i].name) + ": " +
                                    error.what());
            }
            // The on-demand parser only moves forward, so the step comes after the current value
            // has been read.
            ++item;
        });
        if (item != end) {
            throw BadParameters("too many parameters");
        }
        // Parsing on demand stops at the closing bracket, so text after it has to be looked for: a
        // body of [1] 2 gets this far and is refused.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
            throw BadParameters("unexpected content after the parameters");
        }
    } catch (const BadParameters& error) {
        return errorReply(406, std::string("Invalid input parameters: ") + error.what());
    } catch (const simdjson::simdjson_error& error) {
        return errorReply(406, std::string("Invalid input parameters: ") + error.what());
    }
    return std::nullopt;
}

// Calls the method with the values read, writes the returned values and the result.
template <auto Fn, class Iface, class Result, class... Args>
DispatchReply invokeWith(Result (Iface::*)(Args...), Iface& service, const MethodInfo& m,
                         simdjson::padded_string_view body) {
    // One value per parameter, without const or reference, so that the tuple owns them through the
    // call and the writing of the reply. Parameters that are not sent start out value-initialized.
    std::tuple<std::remove_cvref_t<Args>...> values;
    if (auto error = readParameters(m, body, values)) {
        return std::move(*error);
    }

    // Passed as lvalues, so reference parameters bind to the tuple and what the method stores in
    // them can be written out below.
    const Result result = std::apply([&](auto&... v) { return (service.*Fn)(v...); }, values);

    DispatchReply reply;
    // Large lists are tens of megabytes: growing the reply step by step costs as much as
    // writing it.
    std::size_t estimate = 64;
    forEachIndex<sizeof...(Args)>([&](auto i) {
        if (m.params[i].isReturned()) {
            estimate += estimatedJsonSize(std::get<i>(values));
        }
    });
    reply.body.reserve(estimate);
    reply.body = "{\"result\":[";
    // Returned parameters go out in table order, each followed by a comma, and the result always
    // closes the list, so no comma is left over. A method that returns no parameters and gives
    // true yields {"result":[true]}.
    forEachIndex<sizeof...(Args)>([&](auto i) {
        if (m.params[i].isReturned()) {
            marshal::writeValue(reply.body, std::get<i>(values));
            reply.body.push_back(',');
        }
    });
    marshal::writeValue(reply.body, result);
    reply.body += "]}";
    return reply;
}

// Fn is given twice: as a template argument it fixes the call, as a function argument it lets
// invokeWith deduce the result and argument types. The storage is ignored here.
template <auto Fn, class Iface>
DispatchReply invoke(Iface& service, const MethodInfo& m, simdjson::padded_string_view body,
                     std::string&) {
    return invokeWith<Fn>(Fn, service, m, body);
}

// The position is the link to the contract table, so a method added or moved there must be added
// or moved here too. readParameters would notice a wrong pairing only if the number of parameters
// differed.
const std::array<Handler<IUserService>, 8> kUserHandlers{
    invoke<&IUserService::ListUsers>,      invoke<&IUserService::CreateUser>,
    invoke<&IUserService::ReadUser>,       invoke<&IUserService::UpdateUser>,
    invoke<&IUserService::DeleteUser>,     invoke<&IUserService::ListTechs>,
    invoke<&IUserService::ChangePassword>, invoke<&IUserService::GetUser>,
};

const std::array<Handler<IUserLogsService>, 3> kUserLogsHandlers{
    invoke<&IUserLogsService::ListUserLogs>,
    invoke<&IUserLogsService::CreateEntry>,
    invoke<&IUserLogsService::DeleteUserLogs>,
};

// The same reply as invoke<&IReloadService::ListReloads>, written by the service itself where
// it can, into the caller's storage: tens of megabytes of fresh memory cost a page fault every
// 4 KB.
DispatchReply listReloads(IReloadService& service, const MethodInfo& m,
                          simdjson::padded_string_view body, std::string& storage) {
    // The two interfaces are unrelated, so only a run-time cast tells whether this implementation
    // has both.
    auto* writer = dynamic_cast<IReloadListingWriter*>(&service);
    if (writer == nullptr) {
        return invoke<&IReloadService::ListReloads>(service, m, body, storage);
    }
    // Read only to hold the body to the same checks as the generic path. A refused body returns
    // before the storage is taken.
    std::tuple<TOrmReloadObjArray> values;
    if (auto error = readParameters(m, body, values)) {
        return std::move(*error);
    }
    DispatchReply reply;
    reply.body = std::move(storage);
    // A moved-from string has unspecified content; this makes it empty for certain.
    storage = std::string();
    // Replaces the old text but keeps the capacity, which is the point of reusing the buffer.
    reply.body.assign("{\"result\":[");
    const bool result = writer->WriteReloadListing(reply.body);
    reply.body.push_back(',');
    marshal::writeValue(reply.body, result);
    reply.body += "]}";
    return reply;
}

const std::array<Handler<IReloadService>, 14> kReloadHandlers{
    listReloads,
    invoke<&IReloadService::CreateReload>,
    invoke<&IReloadService::ReadReload>,
    invoke<&IReloadService::UpdateReload>,
    invoke<&IReloadService::DeleteReload>,
    invoke<&IReloadService::FetchReloaders>,
    invoke<&IReloadService::FetchUsers>,
    invoke<&IReloadService::FetchCalibers>,
    invoke<&IReloadService::FetchPowders>,
    invoke<&IReloadService::FetchBullets>,
    invoke<&IReloadService::FetchPrimers>,
    invoke<&IReloadService::FetchCases>,
    invoke<&IReloadService::FetchCOLs>,
    invoke<&IReloadService::FetchWeights>,
};

template <class Iface, std::size_t N>
DispatchReply dispatchTo(Iface& service, const ContractInfo& contract,
                         const std::array<Handler<Iface>, N>& handlers, std::string_view method,
                         std::string_view body, std::string& storage) {
    static_assert(N > 0);
    // Answered ahead of the table and without looking at the body.
    if (method == "_contract_") {
        std::string reply = "{\"result\":[";
        AppendJsonString(reply, contract.contractText);
        reply += "]}";
        return DispatchReply{200, std::move(reply)};
    }
    for (std::size_t i = 0; i < contract.methods.size() && i < N; ++i) {
        if (contract.methods[i].name == method) {
            // The parser reads past the end of its input, which a plain view does not allow for.
            // This padded copy must live until the handler returns.
            const simdjson::padded_string padded(body);
            return handlers[i](service, contract.methods[i], padded, storage);
        }
    }
    return errorReply(400, "unknown method " + std::string(contract.serviceName) + "." +
                               std::string(method));
}

} // namespace

// Only references are kept, so the three services must outlive the dispatcher.
ServiceDispatcher::ServiceDispatcher(IUserService& users, IUserLogsService& userLogs,
                                     IReloadService& reloads)
    : users_(users), userLogs_(userLogs), reloads_(reloads) {}

DispatchReply ServiceDispatcher::Dispatch(std::string_view target, std::string_view body) {
    std::string storage;
    return Dispatch(target, body, storage);
}

DispatchReply ServiceDispatcher::Dispatch(std::string_view target, std::string_view body,
                                          std::string& storage) {
    // Splits at the first dot: in UserService.GetUser it is at 11, which leaves UserService and
    // GetUser. Without a dot the whole target is taken as the service. Names are compared with
    // their letter case.
    const std::size_t dot = target.find('.');
    const std::string_view service = target.substr(0, dot);
    const std::string_view method = dot == std::string_view::npos ? "" : target.substr(dot + 1);
    if (service == UserServiceContract().serviceName) {
        return dispatchTo(users_, UserServiceContract(), kUserHandlers, method, body, storage);
    }
    if (service == UserLogsServiceContract().serviceName) {
        return dispatchTo(userLogs_, UserLogsServiceContract(), kUserLogsHandlers, method, body,
                          storage);
    }
    if (service == ReloadServiceContract().serviceName) {
        return dispatchTo(reloads_, ReloadServiceContract(), kReloadHandlers, method, body,
                          storage);
    }
    return errorReply(404, "unknown service " + std::string(service));
}

} // namespace cartwell
