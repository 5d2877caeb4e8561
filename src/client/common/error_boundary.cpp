/*
 * Turns exceptions into a message box. RunGuarded keeps the text of whatever the handler throws
 * and hands it to ShowErrorBox, which returns to the caller on any answer but Abort.
 */
#include "client/common/error_boundary.h"

#include "client/common/messages.h"

#include <cstdlib>
#include <exception>

namespace cartwell {

QString ErrorBoxText(const QString& message) {
    return message + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                    "Press Abort to kill the program.");
}

void ShowErrorBox(const QString& message, QWidget* parent) {
    if (TMessages::Error(parent, ErrorBoxText(message)) == TMessages::Answer::Abort) {
        // Ends the process at once: no destructors or atexit handlers run, and unwritten stream
        // buffers may be lost.
        std::_Exit(EXIT_FAILURE);
    }
}

void RunGuarded(const std::function<void()>& handler, QWidget* parent) noexcept {
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    try {
        ShowErrorBox(message, parent);
    } catch (...) {
        // Nothing is left to report a failure of the error box itself to.
    }
}

} // namespace cartwell
