#pragma once

#include <QApplication>

namespace cartwell {

// The program's application object. Handlers run through the error boundary; its notify() is
// only the last net for a failure that escaped one.
class TApplication final : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static QString ErrorBoxText(const QString& message);
    static void ShowException(const QString& message);
    // How many failures the last net caught; one is a handler that skipped the boundary.
    static int EscapedFailures();
};

} // namespace cartwell
