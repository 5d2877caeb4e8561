#pragma once

#include "client/common/modal_result.h"

#include <cstdint>
#include <vector>

#include <QDialog>
#include <QString>

class QListWidget;
class QPushButton;
class QToolButton;

namespace cartwell {

class TListView;

// One column as the chooser saw it when it opened.
struct TColRec {
    std::int32_t Index = 0;
    QString Caption;
    bool Visible = true;
};

using TColArray = std::vector<TColRec>;

// The borderless tick list of a list's columns that opens under a right-clicked header:
// ticked columns are shown, the others hidden, once Ok is pressed.
class TColChooser final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TColChooser)

public:
    // Opens the chooser under the column (under the header's left edge for -1 or a hidden
    // column) and returns Ok or Cancel.
    static ModalResult ShowChooser(TListView* aTree, int aColumn);

    explicit TColChooser(TListView* aTree, QWidget* parent = nullptr);

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FormShow();
    void sbtn_SelectAllClick();
    void sbtn_SelectNoneClick();
    void sbtn_SelectInvertClick();
    void btn_OkClick();
    void btn_CancelClick();
    void setAllTicks(bool (*tick)(bool ticked));

    TListView* FTree;
    TColArray FCols;

    QToolButton* sbtn_SelectAll;
    QToolButton* sbtn_SelectNone;
    QToolButton* sbtn_SelectInvert;
    QListWidget* CheckListBox1;
    QPushButton* btn_Ok;
    QPushButton* btn_Cancel;
};

// Opens the chooser whenever the list asks for it (ColumnChooserRequested).
void OpenColumnChooserOnRequest(TListView& aTree);

} // namespace cartwell
