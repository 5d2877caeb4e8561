/*
 * Shows the file dialogs, or answers in their place with a path set beforehand. Both dialog
 * functions pass their dialog as a callable to choose(), which runs it only when no path is
 * waiting.
 */
#include "client/common/file_choice.h"

#include <QFileDialog>

namespace cartwell {

namespace {

std::optional<QString>& nextChoice() {
    static std::optional<QString> choice;
    return choice;
}

template <class Show> QString choose(Show show) {
    // The exchange empties the slot, so one preset path answers one dialog. An empty QString still
    // counts as given, because the optional tests presence and not content.
    if (std::optional<QString> given = std::exchange(nextChoice(), std::nullopt)) {
        return *given;
    }
    return show();
}

} // namespace

QString TFileChoice::SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                  const QString& defaultSuffix, const QString& suggested) {
    return choose([&] {
        QFileDialog dialog(parent, caption, suggested, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    });
}

QString TFileChoice::OpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
    return choose([&] { return QFileDialog::getOpenFileName(parent, caption, QString(), filter); });
}

void TFileChoice::SetNextChoice(const QString& path) {
    nextChoice() = path;
}

void TFileChoice::ClearNextChoice() {
    nextChoice().reset();
}

} // namespace cartwell
