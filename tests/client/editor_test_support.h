#pragma once

#include "client/gui_test_support.h"

#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

// What the tests of the editing dialogs share: typing into a field as the user does, keys
// pressed where the focus is, and a dialog answered so that a failed check cannot hang the test.

namespace cartwell::test {

// True also where the focus sits in a part of the field (an editable combo box's line edit).
inline bool holdsFocus(QWidget* field) {
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && (focused == field || field->isAncestorOf(focused));
}

// Puts the focus into the field and replaces its text with what the keys type.
inline void retype(QWidget* field, const QString& typed) {
    field->setFocus(Qt::OtherFocusReason);
    if (!WaitFor([field] { return holdsFocus(field); })) {
        ADD_FAILURE() << field->objectName().toStdString() << " did not take the focus";
        return;
    }
    QWidget* target = QApplication::focusWidget();
    if (auto* box = qobject_cast<QComboBox*>(target)) {
        box->lineEdit()->selectAll();
    } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        edit->selectAll();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) {
        memo->selectAll();
    }
    QTest::keyClick(target, Qt::Key_Backspace); // also where nothing is typed in its place
    QTest::keyClicks(target, typed);
}

// A key pressed where the focus is, as the user presses it.
inline void pressKey(Qt::Key key) {
    if (QWidget* focused = QApplication::focusWidget()) {
        QTest::keyClick(focused, key);
    } else {
        ADD_FAILURE() << "nothing has the focus";
    }
}

// Presses Return, Enter and Escape in each named control in turn. Gives what closed the dialog
// ("name key"), or empty when it is still open.
inline std::string closerAmongEnterAndEscape(QDialog* dialog,
                                             std::initializer_list<const char*> names) {
    for (const char* name : names) {
        QWidget* field = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        if (field == nullptr) {
            ADD_FAILURE() << "no control " << name;
            continue;
        }
        field->setFocus(Qt::OtherFocusReason);
        WaitFor([field] { return holdsFocus(field); });
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            pressKey(key);
            if (!dialog->isVisible()) {
                return std::string(name) + " " + std::to_string(key);
            }
        }
    }
    return {};
}

// What a message box showed.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Notes the next message box and answers it: with `key` pressed in it, or, where key is
// Qt::Key_unknown, by its button `button`.
inline void answerNextBox(ShownBox& seen, const QString& button = QStringLiteral("OK"),
                          Qt::Key key = Qt::Key_unknown) {
    AnswerNextMessageBox([&seen, button, key](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr) {
            ADD_FAILURE() << "no message box";
            return;
        }
        seen = {box->windowTitle(), box->text(), box->standardButtons(), box->icon(),
                box->standardButton(box->defaultButton())};
        if (key == Qt::Key_unknown) {
            PressMessageBoxButton(box, button);
        } else {
            QTest::keyClick(box, key);
        }
    });
}

// Runs `answer` in the shown dialog of type T. Every answer ends by closing it; one that stopped
// early on a failed assertion must not leave the test waiting for ever.
template <class T> void answerDialog(std::function<void(T*)> answer) {
    AnswerNext<T>([answer](T* dialog) {
        answer(dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->done(0);
        }
    });
}

} // namespace cartwell::test
