#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <QString>

class QWidget;

namespace cartwell {

// The error box: the failure's text with the choice to carry on (OK) or end the program (Abort).
QString ErrorBoxText(const QString& message);
// The box centres on `parent`'s window, or on the active window when there is none.
void ShowErrorBox(const QString& message, QWidget* parent = nullptr);

// Runs `handler`; any exception it throws ends in the error box instead of leaving through the
// Qt frame that called it. Every slot, timer and start-up step of the client runs through here.
void RunGuarded(const std::function<void()>& handler, QWidget* parent = nullptr) noexcept;

// A slot for connect() that runs the member function through RunGuarded, the box over the
// object's window when the object is a widget. Its parameters are the member's own, so Qt
// passes only the signal arguments the member takes.
template <class T, class... Args> auto Guarded(T* object, void (T::*method)(Args...)) {
    return [object, method](Args... args) {
        QWidget* parent = nullptr;
        if constexpr (std::is_base_of_v<QWidget, T>) {
            parent = object;
        }
        RunGuarded([&] { (object->*method)(std::forward<Args>(args)...); }, parent);
    };
}

// A slot for connect() or a timer that runs a callable through RunGuarded. Give the callable
// the signal's parameters it needs; they are passed on.
template <class F> auto Guarded(F handler) {
    return [handler = std::move(handler)](auto&&... args) {
        RunGuarded([&] { handler(std::forward<decltype(args)>(args)...); });
    };
}

} // namespace cartwell
