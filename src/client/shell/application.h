#pragma once

#include <QApplication>

namespace cartwell {

// The one place where failures that leave an event handler are caught: remote-call and other
// exceptions end up in an error box that lets the user carry on or end the program.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static QString ErrorBoxText(const QString& message);
    static void ShowException(const QString& message);
};

} // namespace cartwell
