#pragma once

#include "client/common/modal_result.h"
#include "client/common/record_editor.h"
#include "core/orm_reload.h"

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace cartwell {

class TDateTimePicker;
class TJCurrencyEdit;
class TJIntegerEdit;

// The reload editor: adds a reload, edits one in place, or confirms and deletes one. Each entry
// point returns Ok when the server took the change, Cancel otherwise; the list refreshes only on
// Ok. The dialogs open over `parent`, the caller's window.
class TReload_AddEditDelete final : public TRecordEditor {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReload_AddEditDelete)

public:
    static ModalResult ExecuteAdd(QWidget* parent);
    // Writes the edited values into aReload (the list's own object) when the user saves; when
    // the dialog ends without saving, aReload holds again what it held before.
    static ModalResult ExecuteEdit(QWidget* parent, TOrmReload& aReload);
    static ModalResult ExecuteDelete(QWidget* parent, const TOrmReload& aReload);

    // A last look at the typed values before Add or Update saves them (editedID 0 when adding);
    // false keeps the dialog open, unsaved. Set by a feature of its own; none by default.
    using SaveCheck =
        std::function<bool(QWidget* dialog, const TOrmReload& typed, std::int64_t editedID)>;
    static void SetSaveCheck(SaveCheck aCheck);

    explicit TReload_AddEditDelete(QWidget* parent = nullptr);
    ~TReload_AddEditDelete() override = default;

private:
    void FillLists();
    void LoadRecord();
    bool CheckFields() override;
    bool AddRecord() override;
    bool UpdateRecord() override;

    void buildFields();
    void writeControls(TOrmReload& reload) const;

    TOrmReload* FReload = nullptr;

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
};

} // namespace cartwell
