/*
 * Asks the user through modal message boxes, or takes the answer from a queue without opening one.
 * The three box methods differ only in buttons, icon and caption and share show, which records the
 * text before it looks at the queue. Queue and texts are static, so they last across calls until
 * ClearShownTexts empties both.
 */
#include "client/common/messages.h"

#include <deque>

#include <QApplication>
#include <QMessageBox>

namespace cartwell {

namespace {

std::deque<TMessages::Answer>& nextAnswers() {
    static std::deque<TMessages::Answer> answers;
    return answers;
}

QStringList& shownTexts() {
    static QStringList texts;
    return texts;
}

TMessages::Answer toAnswer(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return TMessages::Answer::Yes;
    case QMessageBox::No:
        return TMessages::Answer::No;
    case QMessageBox::Abort:
        return TMessages::Answer::Abort;
    // QMessageBox::Ok lands here, together with any button not listed above.
    default:
        return TMessages::Answer::Ok;
    }
}

// A box whose parent is gone or hidden would centre on nothing; the active window stands in.
QWidget* ownerOf(QWidget* parent) {
    if (parent != nullptr && parent->isVisible()) {
        return parent->window();
    }
    // This is null when no window of the program is active; the box then has no parent.
    return QApplication::activeWindow();
}

TMessages::Answer show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                       const QString& text, QMessageBox::StandardButtons buttons,
                       QMessageBox::StandardButton defaultButton, const char* objectName) {
    // Recorded before the queue is checked, so a text answered in advance is listed too.
    shownTexts().append(text);
    if (!nextAnswers().empty()) {
        const TMessages::Answer answer = nextAnswers().front();
        nextAnswers().pop_front();
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, ownerOf(parent));
    box.setObjectName(QString::fromLatin1(objectName));
    box.setDefaultButton(defaultButton);
    return toAnswer(box.exec());
}

} // namespace

void TMessages::Information(QWidget* parent, const QString& text) {
    show(parent, QMessageBox::Information, QApplication::applicationName(), text, QMessageBox::Ok,
         QMessageBox::Ok, "MessageBox");
}

bool TMessages::Confirm(QWidget* parent, const QString& caption, const QString& text) {
    // Only Yes gives true; a queued Ok or Abort counts as a refusal.
    return show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No, "ConfirmBox") == Answer::Yes;
}

TMessages::Answer TMessages::Error(QWidget* parent, const QString& text) {
    return show(parent, QMessageBox::Critical, QApplication::applicationName(), text,
                QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Ok, "ErrorBox");
}

// Answers line up: queue Yes, then No, and the next box gets Yes and the one after it No.
void TMessages::SetNextAnswer(Answer answer) {
    nextAnswers().push_back(answer);
}

// The reference is to the live list: later boxes add to it and ClearShownTexts empties it.
const QStringList& TMessages::ShownTexts() {
    return shownTexts();
}

void TMessages::ClearShownTexts() {
    shownTexts().clear();
    nextAnswers().clear();
}

} // namespace cartwell
