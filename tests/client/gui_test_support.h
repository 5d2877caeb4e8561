#pragma once

#include "support/reference_server.h"
#include "support/temp_home.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QString>
#include <QWidget>

class QDialog;

namespace cartwell::test {

using namespace std::chrono_literals;

// Runs `condition` through the event loop until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Runs `action` from the event loop as soon as `ready` holds, inside whatever exec() is
// waiting at that moment. Returns at once; gives up silently after the timeout (the test's own
// checks then fail).
void WhenReady(std::function<bool()> ready, std::function<void()> action,
               std::chrono::milliseconds timeout = 10s);

// Drops every answer still waiting; run between tests so none answers the next test's windows.
void CancelPendingAnswers();

// Answers the next modal window of type T that becomes active (and is not the one active now).
template <class T>
void AnswerNext(std::function<void(T*)> answer, std::chrono::milliseconds timeout = 10s);
void AnswerNextMessageBox(std::function<void(QWidget*)> answer,
                          std::chrono::milliseconds timeout = 10s);

// The text of a message box, or empty for any other window.
QString MessageBoxText(QWidget* window);
// Presses the message box's button with that role text ("OK", "Abort", "Yes", "No").
void PressMessageBoxButton(QWidget* window, const QString& text);

template <class T>
void AnswerNext(std::function<void(T*)> answer, std::chrono::milliseconds timeout) {
    QWidget* current = QApplication::activeModalWidget();
    WhenReady(
        [current] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal != nullptr && modal != current && modal->isVisible() &&
                   qobject_cast<T*>(modal) != nullptr;
        },
        [answer] { answer(qobject_cast<T*>(QApplication::activeModalWidget())); }, timeout);
}

template <class T> T* FindChild(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}

// One client run's surroundings: HOME in a temp folder, a reference server in it, and the
// client's connection pointed at that server.
class ClientEnvironment {
public:
    ClientEnvironment();
    ~ClientEnvironment();

    ReferenceServer& server() { return *server_; }
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path configFile() const;

private:
    TempDir home_{true};
    std::unique_ptr<ReferenceServer> server_;
};

} // namespace cartwell::test
