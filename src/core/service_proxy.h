#pragma once

#include "indexed_array_reader.h"
#include "rest_connection.h"
#include "service_contracts.h"
#include "service_marshal.h"

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>

namespace cartwell {

// What every proxy shares: the contract it speaks, the connection and a reusable parser.
// A call is one POST of the sent values as a JSON array; the reply's returned values are read
// into temporaries first, so a failed call leaves the caller's objects as they were.
class ServiceProxy {
public:
    // Shares ownership of the connection, so the proxy stays usable for as long as it is held.
    ServiceProxy(std::shared_ptr<RestConnection> client, const ContractInfo& contract);

    const ContractInfo& contract() const { return contract_; }

protected:
    template <class Result, class... Args> Result call(std::size_t methodIndex, Args&... args);

private:
    const MethodInfo& method(std::size_t index, std::size_t argumentCount) const;
    // A proxy whose C++ signature disagrees with the contract table is a programming error.
    void checkParameter(const MethodInfo& method, std::size_t index, bool matches) const;
    RestReply post(const MethodInfo& method, const std::string& body);
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    // The returned parameter of that name, the result for "result" in any letter case.
    static std::size_t slotByName(const MethodInfo& method, std::string_view name);
    [[noreturn]] void fail(const MethodInfo& method, std::string_view errorText,
                           RestErrorCode code = RestErrorCode::ReplyBroken) const;
    [[noreturn]] void failContent(const MethodInfo& method, std::string_view body) const;
    [[noreturn]] void failParameter(const MethodInfo& method, std::size_t slot,
                                    std::string_view detail) const;
    // Positions the parser on the returned values: the `result` member of a reply object,
    // or the whole body. Throws the call's error when there is none to read.
    simdjson::ondemand::value returnedValues(const MethodInfo& method, RestReply& reply,
                                             simdjson::ondemand::document& document);

    // The reply our server gives a list call, `{"result":[<list>,true]}` (or false) to the byte:
    // the list read straight from simdjson's structural index. False, with `records` untouched,
    // for any other reply, which the general reading then takes.
    template <class R>
    static bool readListReply(RestReply& reply, TOrmObjArray<R>& records, bool& result);

    std::shared_ptr<RestConnection> client_;
    const ContractInfo& contract_;
    simdjson::ondemand::parser parser_;
};

namespace detail {
template <class T> void assignBack(T& argument, T& received) {
    argument = std::move(received);
}
template <class T> void assignBack(const T&, T&) {} // in parameters are never returned
template <class T> struct ArenaListOf { static constexpr bool value = false; };
template <ArenaRecord R> struct ArenaListOf<TOrmObjArray<R>> {
    static constexpr bool value = true;
};
} // namespace detail

template <class R>
bool ServiceProxy::readListReply(RestReply& reply, TOrmObjArray<R>& records, bool& result) {
    constexpr std::string_view kHead = "{\"result\":[";
    constexpr std::string_view kTrue = ",true]}";
    constexpr std::string_view kFalse = ",false]}";
    const std::string_view body = reply.body;
    if (!body.starts_with(kHead) ||
        reply.body.capacity() - body.size() < simdjson::SIMDJSON_PADDING) {
        return false;
    }
    const bool isTrue = body.ends_with(kTrue);
    if (!isTrue && !body.ends_with(kFalse)) {
        return false;
    }
    const std::size_t tail = isTrue ? kTrue.size() : kFalse.size();
    if (body.size() < kHead.size() + tail) {
        return false;
    }
    const std::size_t length = body.size() - kHead.size() - tail;
    // The bytes after the list (its tail and the body's padding) pad the list's view.
    const simdjson::padded_string_view list(body.data() + kHead.size(), length,
                                            reply.body.capacity() - kHead.size());
    if (!ReadIndexedRecordArray(list, records, &reply.indexRoom)) {
        return false;
    }
    result = isTrue;
    return true;
}

template <class Result, class... Args>
Result ServiceProxy::call(std::size_t methodIndex, Args&... args) {
    const MethodInfo& m = method(methodIndex, sizeof...(Args));
    auto arguments = std::forward_as_tuple(args...);
    constexpr auto forEach = []<class F>(F&& f) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f(std::integral_constant<std::size_t, I>{}), ...);
        }
        (std::index_sequence_for<Args...>{});
    };

    forEach([&](auto i) {
        using Value = std::remove_cvref_t<decltype(std::get<i>(arguments))>;
        checkParameter(m, i, marshal::matchesType<Value>(m.params[i].type));
    });

    std::string body = "[";
    forEach([&](auto i) {
        if (m.params[i].isSent()) {
            if (body.size() > 1) {
                body.push_back(',');
            }
            marshal::writeValue(body, std::get<i>(arguments));
        }
    });
    body.push_back(']');

    RestReply reply = post(m, body);
    if constexpr (sizeof...(Args) == 1 && std::is_same_v<Result, bool>) {
        using List = std::remove_cvref_t<decltype(std::get<0>(arguments))>;
        if constexpr (detail::ArenaListOf<List>::value) {
            List list;
            bool result = false;
            const RecordRoom::Use room(reply.recordRoom);
            if (m.params[0].direction == ParamDirection::Out &&
                readListReply(reply, list, result)) {
                detail::assignBack(std::get<0>(arguments), list);
                client_->recycle(reply);
                return result;
            }
        }
    }
    simdjson::ondemand::document document;
    simdjson::ondemand::value values = returnedValues(m, reply, document);

    // Returned values land here first, so a failed call leaves the caller's objects alone;
    // in-out ones start from the caller's value.
    std::tuple<std::remove_cvref_t<Args>...> received;
    forEach([&](auto i) {
        using Value = std::remove_cvref_t<decltype(std::get<i>(arguments))>;
        if constexpr (!marshal::isObjArray<Value>) {
            if (m.params[i].direction == ParamDirection::InOut) {
                std::get<i>(received) = std::get<i>(arguments);
            }
        }
    });
    Result result{};
    std::vector<bool> seen(m.params.size() + 1, false); // the last slot is the result
    const std::size_t resultSlot = m.params.size();

    auto readSlot = [&](std::size_t slot, simdjson::ondemand::value value) {
        try {
            if (slot == resultSlot) {
                marshal::readValue(value, result);
            } else {
                forEach([&](auto i) {
                    if (i == slot) {
                        marshal::readValue(value, std::get<i>(received));
                    }
                });
            }
        } catch (const std::exception& error) {
            failParameter(m, slot, error.what());
        }
        seen[slot] = true;
    };

    const RecordRoom::Use room(reply.recordRoom);
    try {
        if (values.type() == simdjson::ondemand::json_type::array) {
            std::size_t slot = 0;
            for (auto item : values.get_array()) {
                while (slot < resultSlot && !m.params[slot].isReturned()) {
                    ++slot;
                }
                readSlot(slot, item.value());
                if (slot == resultSlot) {
                    break; // nothing after the result carries meaning
                }
                ++slot;
            }
        } else {
            for (auto field : values.get_object()) {
                const std::size_t slot = slotByName(m, field.unescaped_key());
                if (slot != kNoSlot) {
                    readSlot(slot, field.value());
                }
            }
        }
    } catch (const simdjson::simdjson_error&) {
        failContent(m, reply.body);
    }
    for (std::size_t slot = 0; slot <= resultSlot; ++slot) {
        if (!seen[slot] && (slot == resultSlot || m.params[slot].isReturned())) {
            failParameter(m, slot, "missing");
        }
    }

    forEach([&](auto i) {
        if (m.params[i].isReturned()) {
            detail::assignBack(std::get<i>(arguments), std::get<i>(received));
        }
    });
    client_->recycle(reply);
    return result;
}

} // namespace cartwell
