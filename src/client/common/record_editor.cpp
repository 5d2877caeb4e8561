/*
 * Builds the common parts of the record dialogs and runs their path from Ok to a saved record. A
 * derived dialog fills Panel1, then calls finishLayout, which creates and connects the buttons,
 * and setMode, which needs those buttons to exist. Ok leads through accept to CheckFields and then
 * to AddRecord or UpdateRecord, and the dialog ends with Ok only if both steps succeed. The free
 * functions supply the fields, tab order, panels and delete question.
 */
#include "client/common/record_editor.h"

#include "client/common/error_boundary.h"
#include "client/common/messages.h"

#include <algorithm>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr int kButtonPanelHeight = 58;
constexpr QSize kButtonSize(100, 36);

// Swaps the prefix up to the first underscore: "cb_Caliber" gives "lbl_Caliber". Without an
// underscore indexOf returns -1, mid starts at 0 and the whole name is kept.
QString labelName(const QWidget* field) {
    const QString name = field->objectName();
    return QStringLiteral("lbl_") + name.mid(name.indexOf(QLatin1Char('_')) + 1);
}

} // namespace

QComboBox* MakeEditableCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    // Must come before setCompleter: the completer belongs to the line edit, which exists only
    // once the box is editable.
    combo->setEditable(true);
    // Enter must not add the typed text to the list, and the typed text must not be completed
    // into an item's (nor into its letter case).
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    // A long value offered by the server must not widen the field column.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

QPlainTextEdit* MakeNotesMemo(QWidget* parent, QSize minSize) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QStringLiteral("mmo_Notes"));
    memo->setTabChangesFocus(true);
    memo->setMinimumSize(minSize);
    return memo;
}

RawUtf8 NotesFromMemo(const QPlainTextEdit& memo, const RawUtf8& stored, LineBreak newForm) {
    QString notes = memo.toPlainText();
    // Stored "a\r\nb" gives CRLF and "a\nb" gives LF whatever newForm says; "ab" or empty notes
    // follow newForm. One "\r\n" is enough to choose CRLF for the whole text.
    const bool crLf = stored.find("\r\n") != RawUtf8::npos ||
                      (stored.find('\n') == RawUtf8::npos && newForm == LineBreak::CrLf);
    // toPlainText separates lines with a bare "\n", so the replacement cannot double a "\r".
    if (crLf) {
        notes.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    }
    return ToUtf8(notes);
}

void AddFieldRows(QFormLayout& form, std::span<const FieldRow> rows, int minFieldWidthPx) {
    for (const auto& [field, caption] : rows) {
        // At a large font a field may need more than the designed width to show its value.
        field->setMinimumWidth(std::max(minFieldWidthPx, field->sizeHint().width()));
        // The label's name is derived from the field's objectName, so that has to be set before
        // the rows are added.
        AddFormRow(form, caption, field, labelName(field));
    }
}

// Links neighbours pairwise: A, B, C becomes A to B, then B to C. The first widget has no
// predecessor and only starts the chain.
void ChainTabOrder(std::initializer_list<QWidget*> order) {
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void ChainTabOrder(std::span<const FieldRow> rows) {
    // Starting at 1 pairs each row with the one before it, and leaves an empty or single-row span
    // without any call.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        QWidget::setTabOrder(rows[i - 1].field, rows[i].field);
    }
}

ButtonPanel MakeButtonPanel(QWidget* parent, const char* name, int minHeightPx, QSize minButtonSize,
                            OkKey okKey) {
    ButtonPanel made;
    made.panel = new QFrame(parent);
    made.panel->setObjectName(QLatin1String(name));
    made.panel->setMinimumHeight(minHeightPx);
    auto* bevel = new QFrame(made.panel);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);

    made.buttons = MakeDialogButtons(made.panel, minButtonSize, okKey);
    auto* column = new QVBoxLayout(made.panel);
    column->setContentsMargins(6, 0, 8, 0);
    column->setSpacing(0);
    column->addWidget(bevel);
    // Equal stretches above and below keep the button row centred vertically when the panel is
    // taller than its content, while the bevel stays at the top edge.
    column->addStretch(1);
    column->addWidget(made.buttons.row);
    column->addStretch(1);
    QWidget::setTabOrder(made.buttons.btn_Ok, made.buttons.btn_Cancel);
    return made;
}

void StackEditorPanels(QDialog& dialog, QWidget* body, QWidget* buttonPanel) {
    // Call this before the dialog is shown, because setWindowFlags hides a widget that is already
    // visible.
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch of 1 gives extra height to the body; the button panel does not compete for it.
    column->addWidget(body, 1);
    column->addWidget(buttonPanel);
}

bool TookChange(QWidget* parent, bool taken, const QString& failureText) {
    if (!taken) {
        TMessages::Information(parent, failureText);
    }
    return taken;
}

// A refused question and a failed deletion both return Cancel, but only the failure shows
// failureText. remove is not run unless the answer was Yes.
ModalResult ConfirmAndDelete(QWidget* parent, const QString& caption, const QString& question,
                             const std::function<bool()>& remove, const QString& failureText) {
    if (!TMessages::Confirm(parent, caption, question)) {
        return ModalResult::Cancel;
    }
    return TookChange(parent, remove(), failureText) ? ModalResult::Ok : ModalResult::Cancel;
}

// Panel1 is created here, so a derived constructor can already put its fields into it; the dialog
// owns it as its parent.
TRecordEditor::TRecordEditor(QWidget* parent) : QDialog(parent), Panel1(new QFrame(this)) {
    Panel1->setObjectName(QStringLiteral("Panel1"));
}

// Call it once, after the fields exist: btn_Ok and btn_Cancel are null until then, and lastField
// is needed to link the tab order to Ok, from where MakeButtonPanel has already linked on to
// Cancel.
void TRecordEditor::finishLayout(QSize designedSize, QWidget* lastField) {
    const ButtonPanel made =
        MakeButtonPanel(this, "ButtonPanel1", kButtonPanelHeight, kButtonSize, OkKey::None);
    ButtonPanel1 = made.panel;
    btn_Ok = made.buttons.btn_Ok;
    btn_Cancel = made.buttons.btn_Cancel;
    setTabOrder(lastField, btn_Ok);
    connect(btn_Ok, &QPushButton::clicked, this, Guarded(this, &TRecordEditor::btn_OKClick));
    connect(btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TRecordEditor::btn_CancelClick));
    StackEditorPanels(*this, Panel1, ButtonPanel1);
    OpenAtDesignedSize(*this, designedSize);
}

void TRecordEditor::setMode(Mode mode, const QString& caption) {
    FMode = mode;
    setWindowTitle(caption);
    btn_Ok->setText(mode == Mode::Add ? QStringLiteral("Add") : QStringLiteral("Update"));
}

void TRecordEditor::btn_OKClick() {
    accept();
}

// A failed check or a refused save returns without ending the dialog, so the typed values stay for
// another try. No save is attempted before CheckFields passes.
void TRecordEditor::accept() {
    if (!CheckFields()) {
        return;
    }
    const bool saved = FMode == Mode::Add ? AddRecord() : UpdateRecord();
    if (saved) {
        EndModal(*this, ModalResult::Ok);
    }
}

void TRecordEditor::btn_CancelClick() {
    EndModal(*this, ModalResult::Cancel);
}

void TRecordEditor::keyPressEvent(QKeyEvent* event) {
    // QDialog would press a default button on Enter and cancel on Escape; here neither closes.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepting the event marks the key as handled, and returning skips QDialog's own
        // treatment of it.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Closing by the window frame is a cancel.
void TRecordEditor::reject() {
    EndModal(*this, ModalResult::Cancel);
}

} // namespace cartwell
