#pragma once

#include "client/common/modal_result.h"
#include "core/orm_reload.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cartwell {

class TDateTimePicker;
class TJCurrencyEdit;
class TJIntegerEdit;

// The reload editor: adds a reload, edits one in place, or confirms and deletes one. Each entry
// point returns Ok when the server took the change, Cancel otherwise; the list refreshes only on
// Ok. The dialogs open over `parent`, the caller's window.
class TReload_AddEditDelete final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReload_AddEditDelete)

public:
    static ModalResult ExecuteAdd(QWidget* parent);
    // Writes the edited values into aReload (the list's own object) when the user saves; when
    // the dialog ends without saving, aReload holds again what it held before.
    static ModalResult ExecuteEdit(QWidget* parent, TOrmReload& aReload);
    static ModalResult ExecuteDelete(QWidget* parent, const TOrmReload& aReload);

    explicit TReload_AddEditDelete(QWidget* parent = nullptr);
    ~TReload_AddEditDelete() override = default;

    // Ok: checks the fields, saves, and closes only when the server took the change.
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void FillLists();
    void LoadRecord();
    bool AddRecord();
    bool UpdateRecord();
    void btn_OKClick();
    void btn_CancelClick();

    void buildFields();
    void buildButtons();
    void writeControls(TOrmReload& reload) const;

    enum class Mode { Add, Edit };

    Mode FMode = Mode::Add;
    TOrmReload* FReload = nullptr;

    QFrame* Panel1;
    QFrame* ButtonPanel1;
    TDateTimePicker* dtp_ReloadDate;
    QComboBox* cb_Reloader;
    QComboBox* cb_EndUser;
    QComboBox* cb_Caliber;
    QComboBox* cb_Powder;
    TJCurrencyEdit* jce_Grains;
    QComboBox* cb_Bullet;
    QComboBox* cb_Primer;
    QComboBox* cb_ShellCase;
    QComboBox* cb_COL;
    TJIntegerEdit* jie_Reloads;
    QComboBox* cb_AvgWeight;
    TJIntegerEdit* jie_Quantity;
    QLabel* lbl_Notes;
    QPlainTextEdit* mmo_Notes;
    QPushButton* btn_Ok;
    QPushButton* btn_Cancel;
};

} // namespace cartwell
