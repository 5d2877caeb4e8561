#pragma once

#include "client/common/modal_result.h"
#include "core/csv_reader.h"
#include "core/reload_csv.h"

#include <array>
#include <vector>

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace cartwell {

class TImportRowsModel;

// The preview of an import: one combo per reload field names the file column it comes from,
// the first rows show as they will be stored, every row that cannot be read shows with its line
// and the reason. Ok hands back the rows that can be read.
class TReloadImportForm final : public QDialog {
    Q_OBJECT

public:
    struct Outcome {
        std::vector<ReloadCsvRow> Good;
        std::size_t Bad = 0;
    };

    static ModalResult Execute(QWidget* aParent, const QString& aFileName, const CsvTable& aTable,
                               Outcome& aOutcome);

    TReloadImportForm(QWidget* aParent, const QString& aFileName, const CsvTable& aTable);
    ~TReloadImportForm() override;

    // Reads every row again with the columns the combos name.
    void Reread();
    const Outcome& Result() const { return outcome_; }

    std::array<QComboBox*, kReloadCsvFieldCount> cb_Fields{};
    QLabel* lbl_File;
    QLabel* lbl_Counts;
    QTableView* grd_Preview;
    QTableView* grd_Problems;
    QPushButton* btn_Ok;
    QPushButton* btn_Cancel;

private:
    void buildMapping(QWidget* parent);
    ReloadCsvMapping mapping() const;

    const CsvTable& table_;
    Outcome outcome_;
    std::vector<ReloadCsvRow> problems_;
    TImportRowsModel* previewModel_ = nullptr;
    TImportRowsModel* problemsModel_ = nullptr;
};

} // namespace cartwell
