#pragma once

#include "client/common/modal_result.h"
#include "core/revision_history.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

namespace cartwell {

class TListView;

// Facts fixed when the program is built.
QString BuildToolkitText();  // "Qt v6.4.2": the Qt the program was built against
QString BuildCompilerText(); // "GCC v12.2.0"
QString BuildDateText();     // yyyy/mm/dd
QString BuildTimeText();     // hh:nn:ss
QString BuildTargetCpu();    // "x86_64", "i386", ...

// Help, About: the program's version block and build facts on one tab, the revision history
// the build embedded on the other.
class TfrmVersionInfo final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmVersionInfo)

public:
    // The revision history stream; nothing when the program holds none.
    using HistorySource = std::function<std::optional<std::string>()>;

    static ModalResult Execute(QWidget* parent);

    // The history comes from `source`, by default the program's own "GITHIS" resource.
    explicit TfrmVersionInfo(QWidget* parent = nullptr, HistorySource source = {});
    ~TfrmVersionInfo() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* CreateVersionTab();
    QWidget* CreateHistoryTab();
    void FormShow();
    void FillVersionRows();
    void LoadRevisionHistory();
    // A row "key=value", split at the first "=".
    void AddVersionRow(const QString& text);
    void btn_OkClick();

    HistorySource FHistorySource;
    std::vector<std::pair<QString, QString>> FVersionRows;
    std::vector<RevisionRow> HistTable;
    TListView* vle = nullptr;
    TListView* DBGrid1 = nullptr; // over DataSource1, its list model
};

} // namespace cartwell
