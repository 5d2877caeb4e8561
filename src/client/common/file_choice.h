#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace cartwell {

// The client's file dialogs: Qt's own, with the caller's window as parent. Tests give the next
// choice in advance instead, as they answer message boxes through TMessages.
class TFileChoice final {
public:
    TFileChoice() = delete;

    // The chosen path, empty when the user cancelled.
    // A name typed without a suffix gets `defaultSuffix`.
    static QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                const QString& defaultSuffix, const QString& suggested = {});
    static QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter);

    // For tests: the next dialog is not shown and returns this path (empty: cancelled).
    static void SetNextChoice(const QString& path);
    static void ClearNextChoice();
};

} // namespace cartwell
