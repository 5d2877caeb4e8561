#include "client/common/numeric_edit.h"

#include "client/common/error_boundary.h"
#include "client/common/messages.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

namespace cartwell {

namespace {

bool isTypedCharacter(const QKeyEvent& event) {
    const QString typed = event.text();
    const bool command =
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    return !command && !typed.isEmpty() && typed.at(0).unicode() >= 0x20 &&
           typed.at(0).unicode() != 0x7F;
}

// Leaving for another window or a context menu is not leaving the field.
bool leavesTheField(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

TNumericEdit::TNumericEdit(QWidget* parent) : QLineEdit(parent) {}

bool TNumericEdit::CheckValue() {
    if (readText(text())) {
        showValue();
        return true;
    }
    if (!refusing_) {
        refusing_ = true;
        TMessages::Information(window(),
                               QStringLiteral("\"%1\" is not a valid number.").arg(text()));
        refusing_ = false;
        setFocus(Qt::OtherFocusReason);
        selectAll();
    }
    return false;
}

void TNumericEdit::showValue() {
    setText(valueText(hasFocus()));
}

void TNumericEdit::keyPressEvent(QKeyEvent* event) {
    if (isTypedCharacter(*event)) {
        QString untouched = text();
        if (hasSelectedText()) {
            untouched.remove(selectionStart(), selectedText().size());
        }
        const QString replacement = typedText(event->text(), untouched);
        if (replacement != event->text()) {
            if (!replacement.isEmpty()) {
                insert(replacement);
            }
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TNumericEdit::focusInEvent(QFocusEvent* event) {
    // Refused text stays as the user typed it, so they can correct it.
    if (leavesTheField(event->reason()) && readText(text())) {
        setText(valueText(true));
    }
    QLineEdit::focusInEvent(event);
}

void TNumericEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!leavesTheField(event->reason())) {
        return;
    }
    // A message box opened while Qt is still moving the focus would have the focus land in the
    // next field after it closes; asking from the event loop lets the refusal win.
    QTimer::singleShot(0, this, Guarded([this] {
                           if (!hasFocus() && isVisible()) {
                               CheckValue();
                           }
                       }));
}

} // namespace cartwell
