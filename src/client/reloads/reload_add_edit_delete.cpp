/*
 * Runs the modal editor behind adding and editing a reload, and the confirmation behind deleting
 * one. The static entry points build the dialog on the stack, set its mode, fill the suggestion
 * lists and, for an edit, load the record before it is shown. FReload links the dialog to the
 * caller's record and stays null while adding. On saving, values pass from the controls to a
 * record through writeControls, for the checks as well as for both kinds of save. Counts take a
 * detour through two helpers because the edits hold fewer bits than the record.
 */
#include "client/reloads/reload_add_edit_delete.h"

#include "client/common/currency_edit.h"
#include "client/common/date_time_picker.h"
#include "client/common/dialog_form.h"
#include "client/common/integer_edit.h"
#include "client/common/messages.h"
#include "client/common/record_editor.h"
#include "core/connection.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr QSize kClientSize(745, 579);
constexpr int kFieldWidth = 200;
constexpr int kLabelGap = 8;
constexpr int kRowGap = 12;
constexpr QSize kNotesSize(288, 426);

// A count beyond the 32-bit edit shows the nearest limit there; left as it is, the stored count
// stays instead of being cut down on saving.
std::int32_t countForEdit(std::int64_t count) {
    // The clamp works in 64 bits, so the cast cannot overflow: 3,000,000,000 becomes
    // 2,147,483,647, and 50 stays 50.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        count, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Compares the edit with what the stored count would show. A stored 3,000,000,000 shows as
// 2,147,483,647; if the edit still holds that, 3,000,000,000 is returned, and if 500 was typed,
// 500 is. Typing the limit itself therefore counts as no change to such a record.
std::int64_t countFromEdit(const TJIntegerEdit& edit, std::int64_t stored) {
    return edit.Value() == countForEdit(stored) ? stored : std::int64_t{edit.Value()};
}

// One check shared by all dialogs of the program. As a local static it is built on first use, so
// it can be set at any time, even during start-up.
TReload_AddEditDelete::SaveCheck& saveCheck() {
    static TReload_AddEditDelete::SaveCheck check;
    return check;
}

} // namespace

// FReload is left null, which is how CheckFields knows there is no stored record. The texts start
// empty and the date at the current time, both from FillLists.
ModalResult TReload_AddEditDelete::ExecuteAdd(QWidget* parent) {
    TReload_AddEditDelete dialog(parent);
    dialog.setMode(Mode::Add, QStringLiteral("Add Reload"));
    dialog.FillLists();
    return ExecModal(dialog);
}

// The guard must exist before the dialog: UpdateRecord writes into aReload before the server has
// answered, and a refused update followed by Cancel has to be undone. keepIf gets the dialog's
// result and passes it on to the caller.
ModalResult TReload_AddEditDelete::ExecuteEdit(QWidget* parent, TOrmReload& aReload) {
    TRestoreUnlessSaved restore(aReload);
    TReload_AddEditDelete dialog(parent);
    dialog.setMode(Mode::Edit, QStringLiteral("Edit Reload (%1)").arg(aReload.ID));
    dialog.FReload = &aReload;
    // The order matters: FillLists empties the combo texts and sets the date to now, so loading
    // the record first would lose its values.
    dialog.FillLists();
    dialog.LoadRecord();
    return restore.keepIf(ExecModal(dialog));
}

// Replaces the check set before; an empty function switches the checking off.
void TReload_AddEditDelete::SetSaveCheck(SaveCheck aCheck) {
    saveCheck() = std::move(aCheck);
}

// Opens no editor. The record is only read here; taking its row out of the list is left to the
// caller's refresh after Ok.
ModalResult TReload_AddEditDelete::ExecuteDelete(QWidget* parent, const TOrmReload& aReload) {
    return ConfirmAndDelete(
        parent, QStringLiteral("Delete Reload"),
        QStringLiteral("Delete Reload - ID=%1").arg(aReload.ID),
        [&aReload] { return ReloadSvc->DeleteReload(aReload); },
        QStringLiteral("Error Deleting Reload"));
}

// buildFields comes first because finishLayout is given the notes memo it creates.
TReload_AddEditDelete::TReload_AddEditDelete(QWidget* parent) : TRecordEditor(parent) {
    setObjectName(QStringLiteral("Reload_AddEditDelete"));
    buildFields();
    finishLayout(kClientSize, mmo_Notes);
}

// The fields in one column of label/field rows, the notes in a column of their own beside it.
void TReload_AddEditDelete::buildFields() {
    dtp_ReloadDate = new TDateTimePicker(Panel1);
    dtp_ReloadDate->setObjectName(QStringLiteral("dtp_ReloadDate"));
    cb_Reloader = MakeEditableCombo(Panel1, "cb_Reloader");
    cb_EndUser = MakeEditableCombo(Panel1, "cb_EndUser");
    cb_Caliber = MakeEditableCombo(Panel1, "cb_Caliber");
    cb_Powder = MakeEditableCombo(Panel1, "cb_Powder");
    jce_Grains = new TJCurrencyEdit(Panel1);
    jce_Grains->setObjectName(QStringLiteral("jce_Grains"));
    cb_Bullet = MakeEditableCombo(Panel1, "cb_Bullet");
    cb_Primer = MakeEditableCombo(Panel1, "cb_Primer");
    cb_ShellCase = MakeEditableCombo(Panel1, "cb_ShellCase");
    cb_COL = MakeEditableCombo(Panel1, "cb_COL");
    jie_Reloads = new TJIntegerEdit(Panel1);
    jie_Reloads->setObjectName(QStringLiteral("jie_Reloads"));
    cb_AvgWeight = MakeEditableCombo(Panel1, "cb_AvgWeight");
    jie_Quantity = new TJIntegerEdit(Panel1);
    jie_Quantity->setObjectName(QStringLiteral("jie_Quantity"));

    // This table sets both the order of the rows and, through ChainTabOrder, the order of the Tab
    // key, so a field added here gets both.
    const FieldRow column[] = {
        {dtp_ReloadDate, QStringLiteral("Reload Date")},
        {cb_Reloader, QStringLiteral("Reloader")},
        {cb_EndUser, QStringLiteral("User")},
        {cb_Caliber, QStringLiteral("Caliber")},
        {cb_Powder, QStringLiteral("Powder")},
        {jce_Grains, QStringLiteral("Grains")},
        {cb_Bullet, QStringLiteral("Bullet")},
        {cb_Primer, QStringLiteral("Primer")},
        {cb_ShellCase, QStringLiteral("Shell Case")},
        {cb_COL, QStringLiteral("C.O.L.")},
        {jie_Reloads, QStringLiteral("Reloads")},
        {cb_AvgWeight, QStringLiteral("Avg Weight")},
        {jie_Quantity, QStringLiteral("Quanity")},
    };
    QFormLayout* rows = MakeDialogForm(kLabelGap, kRowGap);
    AddFieldRows(*rows, column, kFieldWidth);

    mmo_Notes = MakeNotesMemo(Panel1, kNotesSize);
    lbl_Notes = new QLabel(QStringLiteral("Notes"), Panel1);
    lbl_Notes->setObjectName(QStringLiteral("lbl_Notes"));
    lbl_Notes->setBuddy(mmo_Notes);
    auto* notes = new QVBoxLayout;
    notes->setSpacing(2);
    notes->addWidget(lbl_Notes);
    notes->addWidget(mmo_Notes, 1);

    auto* body = new QHBoxLayout(Panel1);
    body->setContentsMargins(34, 20, 33, 12);
    body->setSpacing(0);
    body->addLayout(rows);
    body->addSpacing(96);
    // Only the notes column has a stretch factor, so it takes the extra width when the dialog
    // grows.
    body->addLayout(notes, 1);

    ChainTabOrder(column);
    // Links the end of the field column to the notes. It names the last row of `column`, so it
    // must change when another field becomes the last.
    setTabOrder(jie_Quantity, mmo_Notes);
}

// Offers the values the service returns for each combo and resets the entry fields. It has to run
// before LoadRecord.
void TReload_AddEditDelete::FillLists() {
    using Fetch = bool (IReloadService::*)(TRawUtf8DynArray&);
    // Pairs each service method with the combo it fills, so one loop serves all nine lists.
    const std::pair<Fetch, QComboBox*> lists[] = {
        {&IReloadService::FetchReloaders, cb_Reloader}, {&IReloadService::FetchUsers, cb_EndUser},
        {&IReloadService::FetchCalibers, cb_Caliber},   {&IReloadService::FetchPowders, cb_Powder},
        {&IReloadService::FetchBullets, cb_Bullet},     {&IReloadService::FetchPrimers, cb_Primer},
        {&IReloadService::FetchCases, cb_ShellCase},    {&IReloadService::FetchCOLs, cb_COL},
        {&IReloadService::FetchWeights, cb_AvgWeight},
    };
    for (const auto& [fetch, combo] : lists) {
        TRawUtf8DynArray values;
        // A failed fetch is passed over without a message: that combo offers no suggestions but
        // can still be typed into, and the remaining lists are still fetched.
        if (!((*ReloadSvc).*fetch)(values)) {
            continue;
        }
        QStringList items;
        items.reserve(static_cast<qsizetype>(values.size()));
        for (const RawUtf8& value : values) {
            items.append(ToQString(value));
        }
        combo->clear();
        combo->addItems(items);
        // Filling a combo picks its first item; a new reload starts with empty texts.
        combo->setCurrentIndex(-1);
    }
    // The starting date of a new reload; for an edit LoadRecord replaces it.
    dtp_ReloadDate->setNow();
}

// Needs FReload to be set. The texts go in with setEditText instead of by picking an item, so a
// value missing from the suggestions, or a list that failed to load, does not hide what the record
// holds.
void TReload_AddEditDelete::LoadRecord() {
    const TOrmReload& reload = *FReload;
    dtp_ReloadDate->setParts(TimeLogToParts(reload.ReloadDate));
    cb_Reloader->setEditText(ToQString(reload.Reloader));
    cb_EndUser->setEditText(ToQString(reload.EndUser));
    cb_Caliber->setEditText(ToQString(reload.Caliber));
    cb_Powder->setEditText(ToQString(reload.Powder));
    jce_Grains->setValue(reload.Grains);
    cb_Bullet->setEditText(ToQString(reload.Bullet));
    cb_Primer->setEditText(ToQString(reload.Primer));
    cb_ShellCase->setEditText(ToQString(reload.ShellCase));
    cb_COL->setEditText(ToQString(reload.COL));
    jie_Reloads->setValue(countForEdit(reload.ReloadNum));
    cb_AvgWeight->setEditText(ToQString(reload.AvgWeight));
    jie_Quantity->setValue(countForEdit(reload.Quantity));
    mmo_Notes->setPlainText(ToQString(reload.Notes));
}

// Overwrites only what the dialog shows; the ID and the created and edited fields keep their
// values. The counts and notes are worked out from the old content of `reload`, so when editing it
// must come in holding the stored record.
void TReload_AddEditDelete::writeControls(TOrmReload& reload) const {
    reload.ReloadDate = PartsToTimeLog(dtp_ReloadDate->Parts());
    reload.Reloader = ToUtf8(cb_Reloader->currentText());
    reload.EndUser = ToUtf8(cb_EndUser->currentText());
    reload.Caliber = ToUtf8(cb_Caliber->currentText());
    reload.Powder = ToUtf8(cb_Powder->currentText());
    reload.Grains = jce_Grains->Value();
    reload.Bullet = ToUtf8(cb_Bullet->currentText());
    reload.Primer = ToUtf8(cb_Primer->currentText());
    reload.ShellCase = ToUtf8(cb_ShellCase->currentText());
    reload.COL = ToUtf8(cb_COL->currentText());
    reload.ReloadNum = countFromEdit(*jie_Reloads, reload.ReloadNum);
    reload.AvgWeight = ToUtf8(cb_AvgWeight->currentText());
    reload.Quantity = countFromEdit(*jie_Quantity, reload.Quantity);
    reload.Notes = NotesFromMemo(*mmo_Notes, reload.Notes, LineBreak::Lf);
}

// The service answers with a number above 0 on success. The record is local, so a failed attempt
// leaves nothing behind and the next one reads the controls again.
bool TReload_AddEditDelete::AddRecord() {
    TOrmReload reload;
    writeControls(reload);
    reload.CreatedBy = CurrentUser->UserName;
    reload.EditedBy = CurrentUser->UserName;
    return TookChange(this, ReloadSvc->CreateReload(reload) > 0,
                      QStringLiteral("Error adding record"));
}

// Writes straight into the caller's record, which therefore holds the typed values even when the
// server refuses them, until ExecuteEdit restores it.
bool TReload_AddEditDelete::UpdateRecord() {
    writeControls(*FReload);
    FReload->EditedBy = CurrentUser->UserName;
    return TookChange(this, ReloadSvc->UpdateReload(*FReload),
                      QStringLiteral("Error updating record"));
}

// Returns false at the first problem, so the user gets one message at a time. The numbers come
// before the save check because that check reads them through writeControls.
bool TReload_AddEditDelete::CheckFields() {
    // A click can come before the refusal of a field just left; the numbers must stand first.
    for (TNumericEdit* edit :
         std::initializer_list<TNumericEdit*>{jce_Grains, jie_Reloads, jie_Quantity}) {
        if (!edit->CheckValue()) {
            return false;
        }
    }
    if (cb_Caliber->currentText().isEmpty()) {
        TMessages::Information(this, QStringLiteral("Please enter a Caliber."));
        cb_Caliber->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (saveCheck()) {
        // The check sees a copy, so a refusal leaves the caller's record untouched. For an edit
        // the copy starts from the stored record and carries the fields the dialog does not show;
        // for a new reload it starts blank and the ID passed is 0.
        TOrmReload typed = FReload != nullptr ? *FReload : TOrmReload{};
        writeControls(typed);
        return saveCheck()(this, typed, FReload != nullptr ? FReload->ID : 0);
    }
    return true;
}

} // namespace cartwell
