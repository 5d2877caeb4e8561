#include "client/reloads/reload_add_edit_delete.h"

#include "client/common/currency_edit.h"
#include "client/common/date_time_picker.h"
#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"
#include "client/common/integer_edit.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "core/connection.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr QSize kClientSize(745, 579);
constexpr int kButtonPanelHeight = 58;
constexpr QSize kButtonSize(100, 36);
constexpr int kFieldWidth = 200;
constexpr int kLabelGap = 8;
constexpr int kRowGap = 12;
constexpr QSize kNotesSize(288, 426);

QString text(const RawUtf8& value) {
    return QString::fromStdString(value);
}

RawUtf8 utf8(const QString& value) {
    return value.toStdString();
}

// The label takes the field's role: lbl_Caliber for cb_Caliber.
QString labelName(const QWidget* field) {
    const QString name = field->objectName();
    return QStringLiteral("lbl_") + name.mid(name.indexOf(QLatin1Char('_')) + 1);
}

// Whatever ends the edit without saving puts back what the list's record held before.
class RestoreUnlessSaved {
public:
    explicit RestoreUnlessSaved(TOrmReload& record) : record_(record), before_(record) {}
    ~RestoreUnlessSaved() {
        if (!saved_) {
            record_ = std::move(before_);
        }
    }
    RestoreUnlessSaved(const RestoreUnlessSaved&) = delete;
    RestoreUnlessSaved& operator=(const RestoreUnlessSaved&) = delete;

    void saved() { saved_ = true; }

private:
    TOrmReload& record_;
    TOrmReload before_;
    bool saved_ = false;
};

QComboBox* newCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    // The list holds exactly what the server offered: Enter must not add the typed text, and
    // the typed text must not be completed into an item's.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    // A long value offered by the server must not widen the field column.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

// A count beyond the 32-bit edit shows the nearest limit there; left as it is, the stored count
// stays instead of being cut down on saving.
std::int32_t countForEdit(std::int64_t count) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        count, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t countFromEdit(const TJIntegerEdit& edit, std::int64_t stored) {
    return edit.Value() == countForEdit(stored) ? stored : std::int64_t{edit.Value()};
}

// The memo knows only "\n"; notes written with "\r\n" (by a Windows client) keep that form, so
// saving changes no line break the user did not touch.
RawUtf8 notesFromMemo(const QPlainTextEdit& memo, const RawUtf8& stored) {
    QString notes = memo.toPlainText();
    if (stored.find("\r\n") != RawUtf8::npos) {
        notes.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    }
    return utf8(notes);
}

} // namespace

ModalResult TReload_AddEditDelete::ExecuteAdd(QWidget* parent) {
    TReload_AddEditDelete dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Add Reload"));
    dialog.FMode = Mode::Add;
    dialog.btn_Ok->setText(QStringLiteral("Add"));
    dialog.FillLists();
    return ExecModal(dialog);
}

ModalResult TReload_AddEditDelete::ExecuteEdit(QWidget* parent, TOrmReload& aReload) {
    RestoreUnlessSaved restore(aReload);
    TReload_AddEditDelete dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Edit Reload (%1)").arg(aReload.ID));
    dialog.FMode = Mode::Edit;
    dialog.btn_Ok->setText(QStringLiteral("Update"));
    dialog.FReload = &aReload;
    dialog.FillLists();
    dialog.LoadRecord();
    const ModalResult result = ExecModal(dialog);
    if (result == ModalResult::Ok) {
        restore.saved();
    }
    return result;
}

ModalResult TReload_AddEditDelete::ExecuteDelete(QWidget* parent, const TOrmReload& aReload) {
    if (!TMessages::Confirm(parent, QStringLiteral("Delete Reload"),
                            QStringLiteral("Delete Reload - ID=%1").arg(aReload.ID))) {
        return ModalResult::Cancel;
    }
    if (!ReloadSvc->DeleteReload(aReload)) {
        TMessages::Information(parent, QStringLiteral("Error Deleting Reload"));
        return ModalResult::Cancel;
    }
    return ModalResult::Ok;
}

TReload_AddEditDelete::TReload_AddEditDelete(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Reload_AddEditDelete"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildFields();
    buildButtons();
    column->addWidget(Panel1, 1);
    column->addWidget(ButtonPanel1);
    OpenAtDesignedSize(*this, kClientSize);
}

// The fields in one column of label/field rows, the notes in a column of their own beside it.
void TReload_AddEditDelete::buildFields() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));

    dtp_ReloadDate = new TDateTimePicker(Panel1);
    dtp_ReloadDate->setObjectName(QStringLiteral("dtp_ReloadDate"));
    cb_Reloader = newCombo(Panel1, "cb_Reloader");
    cb_EndUser = newCombo(Panel1, "cb_EndUser");
    cb_Caliber = newCombo(Panel1, "cb_Caliber");
    cb_Powder = newCombo(Panel1, "cb_Powder");
    jce_Grains = new TJCurrencyEdit(Panel1);
    jce_Grains->setObjectName(QStringLiteral("jce_Grains"));
    cb_Bullet = newCombo(Panel1, "cb_Bullet");
    cb_Primer = newCombo(Panel1, "cb_Primer");
    cb_ShellCase = newCombo(Panel1, "cb_ShellCase");
    cb_COL = newCombo(Panel1, "cb_COL");
    jie_Reloads = new TJIntegerEdit(Panel1);
    jie_Reloads->setObjectName(QStringLiteral("jie_Reloads"));
    cb_AvgWeight = newCombo(Panel1, "cb_AvgWeight");
    jie_Quantity = new TJIntegerEdit(Panel1);
    jie_Quantity->setObjectName(QStringLiteral("jie_Quantity"));

    const std::pair<QWidget*, QString> column[] = {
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
    for (const auto& [field, caption] : column) {
        // At a large font a field may need more than the designed width to show its value.
        field->setMinimumWidth(std::max(kFieldWidth, field->sizeHint().width()));
        AddFormRow(*rows, caption, field, labelName(field));
    }

    mmo_Notes = new QPlainTextEdit(Panel1);
    mmo_Notes->setObjectName(QStringLiteral("mmo_Notes"));
    mmo_Notes->setTabChangesFocus(true);
    mmo_Notes->setMinimumSize(kNotesSize);
    lbl_Notes = new QLabel(QStringLiteral("Notes"), Panel1);
    lbl_Notes->setObjectName(labelName(mmo_Notes));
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
    body->addLayout(notes, 1);

    QWidget* previous = nullptr;
    for (const auto& [field, caption] : column) {
        if (previous != nullptr) {
            setTabOrder(previous, field);
        }
        previous = field;
    }
    setTabOrder(previous, mmo_Notes);
}

// A bevel over the button row; neither button is pressed by a key.
void TReload_AddEditDelete::buildButtons() {
    ButtonPanel1 = new QFrame(this);
    ButtonPanel1->setObjectName(QStringLiteral("ButtonPanel1"));
    ButtonPanel1->setMinimumHeight(kButtonPanelHeight);
    auto* bevel = new QFrame(ButtonPanel1);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);

    const DialogButtons buttons = MakeDialogButtons(ButtonPanel1, kButtonSize, OkKey::None);
    btn_Ok = buttons.btn_Ok;
    btn_Cancel = buttons.btn_Cancel;
    auto* panel = new QVBoxLayout(ButtonPanel1);
    panel->setContentsMargins(6, 0, 8, 0);
    panel->setSpacing(0);
    panel->addWidget(bevel);
    panel->addStretch(1);
    panel->addWidget(buttons.row);
    panel->addStretch(1);
    setTabOrder(mmo_Notes, btn_Ok);
    setTabOrder(btn_Ok, btn_Cancel);

    connect(btn_Ok, &QPushButton::clicked, this,
            Guarded(this, &TReload_AddEditDelete::btn_OKClick));
    connect(btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TReload_AddEditDelete::btn_CancelClick));
}

void TReload_AddEditDelete::FillLists() {
    using Fetch = bool (IReloadService::*)(TRawUtf8DynArray&);
    const std::pair<Fetch, QComboBox*> lists[] = {
        {&IReloadService::FetchReloaders, cb_Reloader}, {&IReloadService::FetchUsers, cb_EndUser},
        {&IReloadService::FetchCalibers, cb_Caliber},   {&IReloadService::FetchPowders, cb_Powder},
        {&IReloadService::FetchBullets, cb_Bullet},     {&IReloadService::FetchPrimers, cb_Primer},
        {&IReloadService::FetchCases, cb_ShellCase},    {&IReloadService::FetchCOLs, cb_COL},
        {&IReloadService::FetchWeights, cb_AvgWeight},
    };
    for (const auto& [fetch, combo] : lists) {
        TRawUtf8DynArray values;
        if (!((*ReloadSvc).*fetch)(values)) {
            continue;
        }
        QStringList items;
        items.reserve(static_cast<qsizetype>(values.size()));
        for (const RawUtf8& value : values) {
            items.append(text(value));
        }
        combo->clear();
        combo->addItems(items);
        // Filling a combo picks its first item; a new reload starts with empty texts.
        combo->setCurrentIndex(-1);
    }
    dtp_ReloadDate->setNow();
}

void TReload_AddEditDelete::LoadRecord() {
    const TOrmReload& reload = *FReload;
    dtp_ReloadDate->setParts(TimeLogToParts(reload.ReloadDate));
    cb_Reloader->setEditText(text(reload.Reloader));
    cb_EndUser->setEditText(text(reload.EndUser));
    cb_Caliber->setEditText(text(reload.Caliber));
    cb_Powder->setEditText(text(reload.Powder));
    jce_Grains->setValue(reload.Grains);
    cb_Bullet->setEditText(text(reload.Bullet));
    cb_Primer->setEditText(text(reload.Primer));
    cb_ShellCase->setEditText(text(reload.ShellCase));
    cb_COL->setEditText(text(reload.COL));
    jie_Reloads->setValue(countForEdit(reload.ReloadNum));
    cb_AvgWeight->setEditText(text(reload.AvgWeight));
    jie_Quantity->setValue(countForEdit(reload.Quantity));
    mmo_Notes->setPlainText(text(reload.Notes));
}

void TReload_AddEditDelete::writeControls(TOrmReload& reload) const {
    reload.ReloadDate = PartsToTimeLog(dtp_ReloadDate->Parts());
    reload.Reloader = utf8(cb_Reloader->currentText());
    reload.EndUser = utf8(cb_EndUser->currentText());
    reload.Caliber = utf8(cb_Caliber->currentText());
    reload.Powder = utf8(cb_Powder->currentText());
    reload.Grains = jce_Grains->Value();
    reload.Bullet = utf8(cb_Bullet->currentText());
    reload.Primer = utf8(cb_Primer->currentText());
    reload.ShellCase = utf8(cb_ShellCase->currentText());
    reload.COL = utf8(cb_COL->currentText());
    reload.ReloadNum = countFromEdit(*jie_Reloads, reload.ReloadNum);
    reload.AvgWeight = utf8(cb_AvgWeight->currentText());
    reload.Quantity = countFromEdit(*jie_Quantity, reload.Quantity);
    reload.Notes = notesFromMemo(*mmo_Notes, reload.Notes);
}

bool TReload_AddEditDelete::AddRecord() {
    TOrmReload reload;
    writeControls(reload);
    reload.CreatedBy = CurrentUser->UserName;
    reload.EditedBy = CurrentUser->UserName;
    const std::int64_t newId = ReloadSvc->CreateReload(reload);
    if (newId < 1) {
        TMessages::Information(this, QStringLiteral("Error adding record"));
    }
    return newId > 0;
}

bool TReload_AddEditDelete::UpdateRecord() {
    writeControls(*FReload);
    FReload->EditedBy = CurrentUser->UserName;
    const bool updated = ReloadSvc->UpdateReload(*FReload);
    if (!updated) {
        TMessages::Information(this, QStringLiteral("Error updating record"));
    }
    return updated;
}

void TReload_AddEditDelete::btn_OKClick() {
    accept();
}

void TReload_AddEditDelete::accept() {
    // A click can come before the refusal of a field just left; the numbers must stand first.
    for (TNumericEdit* edit :
         std::initializer_list<TNumericEdit*>{jce_Grains, jie_Reloads, jie_Quantity}) {
        if (!edit->CheckValue()) {
            return;
        }
    }
    if (cb_Caliber->currentText().isEmpty()) {
        TMessages::Information(this, QStringLiteral("Please enter a Caliber."));
        cb_Caliber->setFocus(Qt::OtherFocusReason);
        return;
    }
    const bool saved = FMode == Mode::Add ? AddRecord() : UpdateRecord();
    if (saved) {
        EndModal(*this, ModalResult::Ok);
    }
}

void TReload_AddEditDelete::btn_CancelClick() {
    EndModal(*this, ModalResult::Cancel);
}

void TReload_AddEditDelete::keyPressEvent(QKeyEvent* event) {
    // QDialog would press a default button on Enter and cancel on Escape; here neither closes.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Closing by the window frame is a cancel.
void TReload_AddEditDelete::reject() {
    EndModal(*this, ModalResult::Cancel);
}

} // namespace cartwell
