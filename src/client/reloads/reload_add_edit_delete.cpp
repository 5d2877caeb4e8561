#include "client/reloads/reload_add_edit_delete.h"

#include "client/common/currency_edit.h"
#include "client/common/date_time_picker.h"
#include "client/common/error_boundary.h"
#include "client/common/integer_edit.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "core/connection.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace cartwell {

namespace {

constexpr QSize kClientSize(745, 579);
constexpr int kButtonPanelHeight = 58;
constexpr int kLabelRight = 112; // labels end here, fields start 8 px further
constexpr int kFieldLeft = 120;
constexpr int kFieldWidth = 200;
constexpr int kFieldHeight = 25;
constexpr int kFirstRowTop = 20;
constexpr int kRowStep = 37;
constexpr int kNotesLeft = 424;
constexpr QSize kNotesSize(288, 426);

QString text(const RawUtf8& value) {
    return QString::fromStdString(value);
}

RawUtf8 utf8(const QString& value) {
    return value.toStdString();
}

// The label takes the field's role: lbl_Caliber for cb_Caliber.
QLabel* addLabel(QWidget* parent, QWidget* field, const QString& caption) {
    const QString name = field->objectName();
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QStringLiteral("lbl_") + name.mid(name.indexOf(QLatin1Char('_')) + 1));
    label->setBuddy(field);
    return label;
}

QComboBox* newCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    // The list holds exactly what the server offered: Enter must not add the typed text, and
    // the typed text must not be completed into an item's.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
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

int TReload_AddEditDelete::ExecuteAdd() {
    TReload_AddEditDelete dialog;
    dialog.setWindowTitle(QStringLiteral("Add Reload"));
    dialog.btn_Ok->setText(QStringLiteral("Add"));
    dialog.FillLists();
    return dialog.exec();
}

int TReload_AddEditDelete::ExecuteEdit(TOrmReload& aReload) {
    TReload_AddEditDelete dialog;
    dialog.setWindowTitle(QStringLiteral("Edit Reload (%1)").arg(aReload.ID));
    dialog.btn_Ok->setText(QStringLiteral("Update"));
    dialog.FReload = &aReload;
    dialog.FillLists();
    dialog.LoadRecord();
    return dialog.exec();
}

int TReload_AddEditDelete::ExecuteDelete(const TOrmReload& aReload) {
    if (!TMessages::Confirm(QApplication::activeWindow(), QStringLiteral("Delete Reload"),
                            QStringLiteral("Delete Reload - ID=%1").arg(aReload.ID))) {
        return 2;
    }
    if (!ReloadSvc->DeleteReload(aReload)) {
        TMessages::Information(QApplication::activeWindow(),
                               QStringLiteral("Error Deleting Reload"));
        return 2;
    }
    return 1;
}

TReload_AddEditDelete::TReload_AddEditDelete(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Reload_AddEditDelete"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientSize);
    buildFields();
    buildButtons();
    centreOnScreen();
}

void TReload_AddEditDelete::buildFields() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, kClientSize.width(), kClientSize.height() - kButtonPanelHeight);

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
    int top = kFirstRowTop;
    for (const auto& [field, caption] : column) {
        field->setGeometry(kFieldLeft, top, kFieldWidth, kFieldHeight);
        QLabel* label = addLabel(Panel1, field, caption);
        const int labelWidth = label->sizeHint().width();
        label->setGeometry(kLabelRight - labelWidth, top, labelWidth, kFieldHeight);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        top += kRowStep;
    }

    mmo_Notes = new QPlainTextEdit(Panel1);
    mmo_Notes->setObjectName(QStringLiteral("mmo_Notes"));
    mmo_Notes->setTabChangesFocus(true);
    lbl_Notes = addLabel(Panel1, mmo_Notes, QStringLiteral("Notes"));
    lbl_Notes->setGeometry(kNotesLeft, kFirstRowTop, kNotesSize.width(), kFieldHeight);
    mmo_Notes->setGeometry(kNotesLeft, kFirstRowTop + kFieldHeight + 2, kNotesSize.width(),
                           kNotesSize.height());

    QWidget* previous = nullptr;
    for (const auto& [field, caption] : column) {
        if (previous != nullptr) {
            setTabOrder(previous, field);
        }
        previous = field;
    }
    setTabOrder(previous, mmo_Notes);
}

void TReload_AddEditDelete::buildButtons() {
    ButtonPanel1 = new QFrame(this);
    ButtonPanel1->setObjectName(QStringLiteral("ButtonPanel1"));
    ButtonPanel1->setGeometry(0, kClientSize.height() - kButtonPanelHeight, kClientSize.width(),
                              kButtonPanelHeight);
    auto* bevel = new QFrame(ButtonPanel1);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(6, 0, kClientSize.width() - 12, 2);

    btn_Ok = new QPushButton(Resources->il_MultiSize(MultiSizeImage::Ok), QStringLiteral("Ok"),
                             ButtonPanel1);
    btn_Ok->setObjectName(QStringLiteral("btn_Ok"));
    btn_Cancel = new QPushButton(Resources->il_MultiSize(MultiSizeImage::Cancel),
                                 QStringLiteral("Cancel"), ButtonPanel1);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    const int buttonWidth = 100;
    const int buttonHeight = 36;
    const int buttonTop = (kButtonPanelHeight - buttonHeight) / 2;
    btn_Cancel->setGeometry(kClientSize.width() - 8 - buttonWidth, buttonTop, buttonWidth,
                            buttonHeight);
    btn_Ok->setGeometry(btn_Cancel->x() - 8 - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    for (QPushButton* button : {btn_Ok, btn_Cancel}) {
        button->setIconSize(QSize(24, 24));
        // Neither is the default button: Enter in a field must not save.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setTabOrder(mmo_Notes, btn_Ok);
    setTabOrder(btn_Ok, btn_Cancel);

    connect(btn_Ok, &QPushButton::clicked, this,
            Guarded(this, &TReload_AddEditDelete::btn_OKClick));
    connect(btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TReload_AddEditDelete::btn_CancelClick));
}

void TReload_AddEditDelete::centreOnScreen() {
    const QWidget* active = QApplication::activeWindow();
    const QScreen* screen = active != nullptr ? active->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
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
    bool saved = false;
    if (btn_Ok->text() == QLatin1String("Add")) {
        saved = AddRecord();
    } else if (btn_Ok->text() == QLatin1String("Update")) {
        saved = UpdateRecord();
    }
    if (saved) {
        done(1);
    }
}

void TReload_AddEditDelete::btn_CancelClick() {
    done(2);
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
    done(2);
}

} // namespace cartwell
