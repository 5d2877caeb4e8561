#pragma once

#include <functional>
#include <utility>

#include <QString>

namespace cartwell {

// The error box: the failure's text with the choice to carry on (OK) or end the program (Abort).
QString ErrorBoxText(const QString& message);
void ShowErrorBox(const QString& message);

// Runs `handler`; any exception it throws ends in the error box instead of leaving through the
// Qt frame that called it. Every slot, timer and start-up step of the client runs through here.
void RunGuarded(const std::function<void()>& handler) noexcept;

// A slot for connect() that runs the member function through RunGuarded. Its parameters are the
// member's own, so Qt passes only the signal arguments the member takes.
template <class T, class... Args> auto Guarded(T* object, void (T::*method)(Args...)) {
    return [object, method](Args... args) {
        RunGuarded([&] { (object->*method)(std::forward<Args>(args)...); });
    };
}

// A slot for connect() that runs a callable without arguments through RunGuarded.
template <class F> auto Guarded(F handler) {
    return [handler = std::move(handler)] { RunGuarded(handler); };
}

} // namespace cartwell
