#pragma once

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
// point returns 1 when the server took the change, 2 otherwise; the list refreshes only on 1.
class TReload_AddEditDelete : public QDialog {
    Q_OBJECT

public:
    static int ExecuteAdd();
    // Writes the edited values into aReload (the list's own object) when the user saves.
    static int ExecuteEdit(TOrmReload& aReload);
    static int ExecuteDelete(const TOrmReload& aReload);

    explicit TReload_AddEditDelete(QWidget* parent = nullptr);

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
    void centreOnScreen();
    void writeControls(TOrmReload& reload) const;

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
