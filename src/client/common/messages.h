#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace cartwell {

// Every information box, question and error box of the client goes through here, so tests can
// give the next answer in advance and read back each text that was shown.
class TMessages final {
public:
    enum class Answer { Ok, Yes, No, Abort };

    TMessages() = delete;

    // "OK" box with the program's name as caption.
    static void Information(QWidget* parent, const QString& text);
    // Yes/No question, No the default; true for Yes.
    static bool Confirm(QWidget* parent, const QString& caption, const QString& text);
    // Critical box with OK and Abort, OK the default.
    static Answer Error(QWidget* parent, const QString& text);

    // For tests: the next box is not shown, it returns this answer at once.
    static void SetNextAnswer(Answer answer);
    // For tests: the texts of the boxes asked for so far, oldest first.
    static const QStringList& ShownTexts();
    // For tests: forgets the texts and any answer still waiting.
    static void ClearShownTexts();
};

} // namespace cartwell
