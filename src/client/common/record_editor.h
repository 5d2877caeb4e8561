#pragma once

#include "client/common/dialog_form.h"
#include "client/common/modal_result.h"
#include "core/orm.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include <QDialog>
#include <QSize>
#include <QString>

class QComboBox;
class QFormLayout;
class QFrame;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace cartwell {

// What the record editors (reloads, users) share: the fields, the button panel, the keys and
// the edit that gives the list's record back when it ends without saving.

inline QString ToQString(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

inline RawUtf8 ToUtf8(const QString& value) {
    return value.toStdString();
}

// Whatever ends an edit without saving puts back what the list's record held before, so the
// list never shows typed values as if the server had taken them.
template <class Record> class TRestoreUnlessSaved final {
public:
    explicit TRestoreUnlessSaved(Record& record) : record_(record), before_(record) {}
    ~TRestoreUnlessSaved() {
        if (!saved_) {
            record_ = std::move(before_);
        }
    }
    TRestoreUnlessSaved(const TRestoreUnlessSaved&) = delete;
    TRestoreUnlessSaved& operator=(const TRestoreUnlessSaved&) = delete;

    // Keeps the edit when the dialog ended with Ok; passes the result on.
    ModalResult keepIf(ModalResult result) {
        saved_ = result == ModalResult::Ok;
        return result;
    }

private:
    Record& record_;
    Record before_;
    bool saved_ = false;
};

// An editable drop-down that stores what was typed, exactly as typed.
QComboBox* MakeEditableCombo(QWidget* parent, const char* name);

// The notes memo: Tab leaves it, it is at least minSize.
QPlainTextEdit* MakeNotesMemo(QWidget* parent, QSize minSize);

enum class LineBreak { Lf, CrLf };

// The memo knows only "\n"; notes already stored with "\r\n" or "\n" keep that form, so saving
// changes no line break the user did not touch. Notes without one take `newForm`.
RawUtf8 NotesFromMemo(const QPlainTextEdit& memo, const RawUtf8& stored, LineBreak newForm);

struct FieldRow {
    QWidget* field;
    QString caption;
};

// One label/field row each, labels named after their field's role (lbl_Caliber for
// cb_Caliber); every field at least minFieldWidthPx or what its value needs at the font.
void AddFieldRows(QFormLayout& form, std::span<const FieldRow> rows, int minFieldWidthPx);

// Tab goes from each widget to the next, in the order given.
void ChainTabOrder(std::initializer_list<QWidget*> order);
void ChainTabOrder(std::span<const FieldRow> rows);

// The bottom panel: a bevel over the Ok/Cancel row.
struct ButtonPanel {
    QFrame* panel = nullptr;
    DialogButtons buttons;
};
ButtonPanel MakeButtonPanel(QWidget* parent, const char* name, int minHeightPx, QSize minButtonSize,
                            OkKey okKey);

// The dialog's frame (title and close box) around the body over the button panel.
void StackEditorPanels(QDialog& dialog, QWidget* body, QWidget* buttonPanel);

// Shows `failureText` when the server refused; true when it took the change.
bool TookChange(QWidget* parent, bool taken, const QString& failureText);

// The delete question (No the default); on Yes runs `remove`, which tells whether the server
// deleted. Ok only when it did.
ModalResult ConfirmAndDelete(QWidget* parent, const QString& caption, const QString& question,
                             const std::function<bool()>& remove, const QString& failureText);

// A record editor's frame: the derived dialog builds its fields in Panel1 and calls
// finishLayout; this adds the button panel, the keys (neither Enter nor Escape closes it, the
// window frame cancels) and Ok, which checks, saves by mode and closes only on success.
class TRecordEditor : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRecordEditor)

public:
    ~TRecordEditor() override = default;

    void accept() final;

protected:
    enum class Mode { Add, Edit };

    explicit TRecordEditor(QWidget* parent);

    // lastField: the field Tab leaves for the Ok button.
    void finishLayout(QSize designedSize, QWidget* lastField);
    // The caption, and the Ok button's "Add" or "Update".
    void setMode(Mode mode, const QString& caption);

    // Shows its own message and puts the focus where the user should correct.
    virtual bool CheckFields() = 0;
    virtual bool AddRecord() = 0;
    virtual bool UpdateRecord() = 0;

    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

    QFrame* Panel1;
    QFrame* ButtonPanel1 = nullptr;
    QPushButton* btn_Ok = nullptr;
    QPushButton* btn_Cancel = nullptr;

private:
    void btn_OKClick();
    void btn_CancelClick();

    Mode FMode = Mode::Add;
};

} // namespace cartwell
