#pragma once

#include "client/common/resources.h"
#include "client/listtools/list_columns.h"
#include "client/listtools/list_panel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;

namespace cartwell {

// The frame of a list window that opens over the main window: a File menu with Exit and a
// menu of the window's commands, a tool bar of 40 x 40 buttons, the list with its filter bar,
// and the status bar. It opens maximised and modal, with a close box only, and keeps its
// header layout under its name from one opening to the next.
class TListWindow : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListWindow)

public:
    // Remembers the selected record, fetches again, fills the rows in the service's order and
    // selects the remembered record (the first row when there was none), then shows the
    // counts. The filter text stays in its box, but every row shows until it changes.
    void RefreshData();

    std::int64_t SelectedID() const { return FSelectedID; }

    QMenuBar* MainMenu;
    QMenu* mnu_File;
    QMenu* mnu_Users;
    QAction* act_Close;
    QWidget* pnl_ToolBar;
    TListPanel* pnl_List;
    QStatusBar* StatusBar1;
    QMenu* pum_List;

protected:
    // The list control is named `aTreeName`, and so is its layout.
    TListWindow(QWidget* parent, std::vector<ListColumn> aColumns, const char* aTreeName);

    // Where a command shows; the menu is the window's second one.
    enum Place { InToolBar = 1, InMenu = 2, InPopup = 4, Everywhere = 7 };
    // A command named for tests, its picture from the shared list, shown in those places;
    // `aHandler` runs through the error boundary.
    QAction* AddCommand(const char* aName, const QString& aCaption,
                        std::optional<MultiSizeImage> aImage, int aPlaces,
                        std::function<void()> aHandler);
    // Builds the window over the caller's window, opens it maximised and returns when it
    // closes.
    template <class Window> static void ShowModal(QWidget* parent) {
        Window window(parent);
        window.resize(RestoredSize(parent));
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        window.exec();
    }
    // Where no window manager maximises it: the caller's window's size, else the screen's.
    static QSize RestoredSize(QWidget* parent);
    void SaveWindowLayout();
    bool IsAdministrator() const;

    virtual void Refill() = 0;
    virtual void Reselect() = 0;
    virtual std::int64_t SelectedRecordID() = 0;
    virtual void ShowStatus() = 0;

    std::int64_t FSelectedID = 0;

private:
    void place(QAction* aAction, int aPlaces);

    std::string layoutName_;
};

// A list window over records of one type that the window owns.
template <class Record> class TRecordListWindow : public TListWindow {
protected:
    using TListWindow::TListWindow;

    // The window's own records, the ones its rows point at.
    virtual TOrmObjArray<Record>& Records() = 0;
    // The service's list into `aData`; false when the service refused.
    virtual bool ListRecords(TOrmObjArray<Record>& aData) = 0;

    // The row's record; with no row, the first selected row's; null when there is none.
    Record* GetNodeRecord(const QModelIndex& aRow = {}) {
        return pnl_List->RecordOf(Records(), aRow);
    }

    // The rows go before the records they point at; the layout is written while Config is
    // there.
    void FormDestroy() {
        pnl_List->model->Clear();
        Records().clear();
        SaveWindowLayout();
    }

private:
    void Refill() final {
        pnl_List->Refill(
            Records(), [this] { return ListRecords(Records()); },
            QStringLiteral("Error retrieving Users"));
    }
    void Reselect() final { pnl_List->Reselect(Records(), FSelectedID); }
    // The selected record's ID, or that of the one the filter hides since it was selected.
    std::int64_t SelectedRecordID() final {
        const std::optional<RowIndex> chosen = pnl_List->tree->ChosenRecord();
        const TOrmObjArray<Record>& records = Records();
        if (!chosen || *chosen >= records.size() || !records[*chosen]) {
            return 0;
        }
        return records[*chosen]->ID;
    }
};

} // namespace cartwell
