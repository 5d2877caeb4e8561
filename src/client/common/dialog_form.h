#pragma once

#include "client/common/modal_result.h"

#include <QSize>
#include <QString>

class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace cartwell {

// Which key presses Ok. Enter: Enter anywhere but on a focused Cancel (which cancels), Escape
// cancels through reject(). None: no key presses either button.
enum class OkKey { Enter, None };

// The Ok/Cancel row of a dialog: the shared pictures at 24 px, the captions "Ok" and "Cancel",
// named btn_Ok and btn_Cancel. The caller connects the buttons.
struct DialogButtons {
    QDialogButtonBox* row = nullptr;
    QPushButton* btn_Ok = nullptr;
    QPushButton* btn_Cancel = nullptr;
};

// Each button is at least minButtonSize; a larger font makes it larger.
DialogButtons MakeDialogButtons(QWidget* parent, QSize minButtonSize, OkKey okKey);

// Label/field rows: labels right-aligned beside their fields.
QFormLayout* MakeDialogForm(int labelGapPx, int rowGapPx);
QLabel* AddFormRow(QFormLayout& form, const QString& caption, QWidget* field,
                   const QString& labelName);

// The designed client size is the size the dialog opens with and its minimum; where the font
// needs more room, the layout's own minimum wins. Call once the body is complete.
void OpenAtDesignedSize(QDialog& dialog, QSize designedSize);

ModalResult ExecModal(QDialog& dialog);
void EndModal(QDialog& dialog, ModalResult result);

} // namespace cartwell
