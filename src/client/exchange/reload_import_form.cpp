/*
 * Shows how a CSV file's columns feed the reload fields and previews the result before anything is
 * sent. The constructor builds one combo box per field, preset from the header row, and two grids
 * over lazily read models. Reread does the work: at the start and after each change of a combo it
 * reads the whole table anew into good rows and problems, then resets both models, the counts and
 * the Import button. The models call back into those lists, so lists and models must change
 * together. Execute runs the dialog and hands the result out on Ok.
 */
#include "client/exchange/reload_import_form.h"

#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"
#include "client/common/wait_cursor.h"
#include "client/exchange/import_rows_model.h"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr QSize kClientSize(900, 640);
constexpr QSize kButtonSize(75, 25);
constexpr int kPreviewRows = 100;
constexpr int kMappingColumns = 3;

// Mnemonics that stay apart from each other and from the buttons.
constexpr const char* kLabels[kReloadCsvFieldCount] = {
    "Reload &Date",    "&Reloader",   "&User",     "&Caliber", "&Powder",
    "Load (&Grains)",  "&Bullet",     "Pri&mer",   "Ca&se",    "C.O.&L.",
    "&Times Reloaded", "&Avg Weight", "&Quantity", "&Notes"};

QString separatorName(char separator) {
    switch (separator) {
    case ';':
        return QStringLiteral("semicolons");
    case '\t':
        return QStringLiteral("tabs");
    default:
        return QStringLiteral("commas");
    }
}

QString textOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString cellOf(const TOrmReload& reload, ReloadCsvField field) {
    // The switch has no default, so a compiler can warn when a new field lacks its case; the
    // return below it covers values outside the enum.
    switch (field) {
    case ReloadCsvField::ReloadDate:
        return QString::fromStdString(reload.ReloadDateText());
    case ReloadCsvField::Reloader:
        return textOf(reload.Reloader);
    case ReloadCsvField::EndUser:
        return textOf(reload.EndUser);
    case ReloadCsvField::Caliber:
        return textOf(reload.Caliber);
    case ReloadCsvField::Powder:
        return textOf(reload.Powder);
    case ReloadCsvField::Grains:
        return QString::fromStdString(reload.GrainsText());
    case ReloadCsvField::Bullet:
        return textOf(reload.Bullet);
    case ReloadCsvField::Primer:
        return textOf(reload.Primer);
    case ReloadCsvField::ShellCase:
        return textOf(reload.ShellCase);
    case ReloadCsvField::COL:
        return textOf(reload.COL);
    case ReloadCsvField::ReloadNum:
        return QString::fromStdString(reload.ReloadNumText());
    case ReloadCsvField::AvgWeight:
        return textOf(reload.AvgWeight);
    case ReloadCsvField::Quantity:
        return QString::fromStdString(reload.QuantityText());
    case ReloadCsvField::Notes:
        // Notes may span lines but a grid row shows one, so breaks appear as a return arrow; this
        // changes the copy shown, not the reload.
        return textOf(reload.Notes).replace(QLatin1Char('\n'), QChar(0x21B5));
    }
    return {};
}

// The desktop's short date, as the user types dates elsewhere; two-digit years are this century's.
std::optional<DateTimeParts> localShortDate(std::string_view text) {
    const QLocale locale;
    const QString typed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate date = locale.toDate(typed, format);
    if (date.isValid() && !format.contains(QStringLiteral("yyyy"))) {
        date = date.addYears(100); // Qt reads "yy" as 19yy
    }
    if (!date.isValid()) {
        // Text that does not fit the short format gets a second try in the long one, whose year is
        // taken as it stands.
        date = locale.toDate(typed, QLocale::LongFormat);
    }
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
        return std::nullopt;
    }
    return DateTimeParts{date.year(), date.month(), date.day(), 0, 0, 0};
}

QTableView* makeGrid(QWidget* parent, const char* name, TImportRowsModel* model) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->verticalHeader()->hide();
    // Fixed heights spare the view from measuring rows, which matters when the problem list is
    // long.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setTabKeyNavigation(false);
    return grid;
}

} // namespace

ModalResult TReloadImportForm::Execute(QWidget* aParent, const QString& aFileName,
                                       const CsvTable& aTable, Outcome& aOutcome) {
    TReloadImportForm dialog(aParent, aFileName, aTable);
    const ModalResult result = ExecModal(dialog);
    // The outcome leaves the form only on Ok; after a cancel the caller's is untouched. It may be
    // moved only once the dialog has finished, as the preview model still reads from it.
    if (result == ModalResult::Ok) {
        aOutcome = std::move(dialog.outcome_);
    }
    return result;
}

TReloadImportForm::TReloadImportForm(QWidget* aParent, const QString& aFileName,
                                     const CsvTable& aTable)
    : QDialog(aParent), table_(aTable) {
    setObjectName(QStringLiteral("ReloadImportForm"));
    setWindowTitle(QStringLiteral("Import Reloads"));
    auto* column = new QVBoxLayout(this);

    // Both values go in with one arg call, so a path that contains %2 is not mistaken for a
    // placeholder.
    lbl_File =
        new QLabel(QStringLiteral("%1, fields separated by %2")
                       .arg(QDir::toNativeSeparators(aFileName), separatorName(aTable.Separator)),
                   this);
    lbl_File->setObjectName(QStringLiteral("lbl_File"));
    lbl_File->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_File->setWordWrap(true); // a long path must not widen the dialog past the screen
    column->addWidget(lbl_File);

    buildMapping(this);
    // buildMapping leaves the group box as a child of the form; it is found here by its object
    // name, so the two names must match.
    column->addWidget(findChild<QGroupBox*>(QStringLiteral("grp_Mapping")));

    // Line first, then the fields in ReloadCsvFields order; the preview's cell function counts
    // columns the same way.
    QStringList previewHeaders{QStringLiteral("Line")};
    for (const ReloadCsvFieldInfo& info : ReloadCsvFields()) {
        previewHeaders.append(
            QString::fromUtf8(info.Caption.data(), static_cast<qsizetype>(info.Caption.size())));
    }
    previewModel_ = new TImportRowsModel(previewHeaders, this);
    problemsModel_ = new TImportRowsModel(
        {QStringLiteral("Line"), QStringLiteral("Why it cannot be read")}, this);
    grd_Preview = makeGrid(this, "grd_Preview", previewModel_);
    grd_Problems = makeGrid(this, "grd_Problems", problemsModel_);
    auto* previewLabel = new QLabel(QStringLiteral("The first rows as they will be stored:"), this);
    auto* problemsLabel = new QLabel(QStringLiteral("Rows that cannot be read:"), this);
    column->addWidget(previewLabel);
    column->addWidget(grd_Preview, 3);
    column->addWidget(problemsLabel);
    column->addWidget(grd_Problems, 2);

    lbl_Counts = new QLabel(this);
    lbl_Counts->setObjectName(QStringLiteral("lbl_Counts"));
    column->addWidget(lbl_Counts);

    const DialogButtons buttons = MakeDialogButtons(this, kButtonSize, OkKey::Enter);
    btn_Ok = buttons.btn_Ok;
    btn_Cancel = buttons.btn_Cancel;
    btn_Ok->setText(QStringLiteral("&Import"));
    column->addWidget(buttons.row);
    connect(btn_Ok, &QPushButton::clicked, this,
            Guarded([this](bool) { EndModal(*this, ModalResult::Ok); }));
    connect(btn_Cancel, &QPushButton::clicked, this,
            Guarded([this](bool) { EndModal(*this, ModalResult::Cancel); }));

    // The first read needs the models, grids, count label and button built above. The combos are
    // connected only afterwards, so presetting them does not set off a read for each.
    Reread();
    for (QComboBox* combo : cb_Fields) {
        connect(combo, &QComboBox::currentIndexChanged, this,
                Guarded(this, &TReloadImportForm::Reread));
    }
    OpenAtDesignedSize(*this, kClientSize);
}

TReloadImportForm::~TReloadImportForm() = default;

void TReloadImportForm::buildMapping(QWidget* parent) {
    auto* group =
        new QGroupBox(QStringLiteral("Fields and the file's columns they come from"), parent);
    group->setObjectName(QStringLiteral("grp_Mapping"));
    auto* columns = new QHBoxLayout(group);
    columns->setSpacing(24);
    QFormLayout* forms[kMappingColumns] = {};
    for (QFormLayout*& form : forms) {
        form = MakeDialogForm(8, 6);
        columns->addLayout(form, 1);
    }

    const std::vector<std::string> noHeader;
    const std::vector<std::string>& header = table_.Rows.empty() ? noHeader : table_.Rows[0].Fields;
    const ReloadCsvMapping matched = MatchReloadCsvHeader(header);
    const std::span<const ReloadCsvFieldInfo> fields = ReloadCsvFields();
    // Rounds up so that no field is left over: 14 fields in 3 columns give 16 / 3 = 5, placed as
    // 5, 5 and 4.
    const std::size_t perColumn = (fields.size() + kMappingColumns - 1) / kMappingColumns;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        auto* combo = new QComboBox(group);
        combo->setObjectName(QStringLiteral("cb_") +
                             QString::fromUtf8(fields[f].Name.data(),
                                               static_cast<qsizetype>(fields[f].Name.size())));
        // The -1 marks a field without a column. This entry takes index 0, so file column c sits
        // at index c + 1.
        combo->addItem(QStringLiteral("(none)"), -1);
        for (std::size_t c = 0; c < header.size(); ++c) {
            const QString name = QString::fromStdString(header[c]).simplified();
            combo->addItem(name.isEmpty() ? QStringLiteral("Column %1").arg(c + 1) : name,
                           static_cast<int>(c));
        }
        // Shifted past the (none) entry: a match with column 2 selects index 3, and -1 selects
        // (none).
        combo->setCurrentIndex(matched[f] + 1);
        cb_Fields[f] = combo;
        // kLabels must keep the order of ReloadCsvFields, as f indexes both. Dividing by perColumn
        // picks the form: field 7 goes to 7 / 5 = 1, the second.
        AddFormRow(*forms[f / perColumn], QString::fromLatin1(kLabels[f]), combo,
                   QStringLiteral("lbl_") + combo->objectName().mid(3));
    }
}

// Reads item data rather than indexes, so it returns file columns counted from 0, or -1. Nothing
// here stops two fields from using the same column.
ReloadCsvMapping TReloadImportForm::mapping() const {
    ReloadCsvMapping result;
    for (std::size_t f = 0; f < cb_Fields.size(); ++f) {
        result[f] = cb_Fields[f]->currentData().toInt();
    }
    return result;
}

void TReloadImportForm::Reread() {
    const WaitCursor wait;
    const ReloadCsvMapping columns = mapping();
    ReloadCsvReadOptions options;
    // Where the comma separates fields it is not also taken as the decimal sign; files with
    // semicolons or tabs switch that on.
    options.DecimalComma = table_.Separator != ',';
    options.LocalDate = localShortDate;
    // From here until the Reset calls the models still have the old counts over emptied lists, so
    // nothing in between may let the grids repaint.
    outcome_ = {};
    problems_.clear();
    // Row 0 is the header; a blank row counts as neither good nor bad.
    for (std::size_t r = 1; r < table_.Rows.size(); ++r) {
        const CsvRow& row = table_.Rows[r];
        const bool blank = std::all_of(row.Fields.begin(), row.Fields.end(),
                                       [](const std::string& field) { return field.empty(); });
        if (blank) {
            continue; // spreadsheets end their files with empty rows
        }
        ReloadCsvRow read = ReadReloadCsvRow(row, columns, options);
        (read.Reload ? outcome_.Good : problems_).push_back(std::move(read));
    }
    if (table_.Error) {
        // One entry stands for everything after the break, so Bad grows by 1 however many rows
        // were lost.
        problems_.push_back({table_.Error->Line, std::nullopt,
                             table_.Error->Reason + "; the rest of the file cannot be read"});
    }
    outcome_.Bad = problems_.size();

    const std::span<const ReloadCsvFieldInfo> fields = ReloadCsvFields();
    // Only the preview is capped: with 250 good rows it lists 100, while the count and the import
    // take all 250.
    previewModel_->Reset(
        static_cast<int>(std::min<std::size_t>(outcome_.Good.size(), kPreviewRows)),
        [this, fields](int row, int column) {
            const ReloadCsvRow& read = outcome_.Good[static_cast<std::size_t>(row)];
            // Column 0 is the line number, so column 1 shows fields[0].
            return column == 0
                       ? QString::number(read.Line)
                       : cellOf(*read.Reload, fields[static_cast<std::size_t>(column - 1)].Field);
        });
    problemsModel_->Reset(static_cast<int>(problems_.size()), [this](int row, int column) {
        const ReloadCsvRow& read = problems_[static_cast<std::size_t>(row)];
        return column == 0 ? QString::number(read.Line) : QString::fromStdString(read.Reason);
    });
    // A hundred rows at most: sized to what they hold, the line numbers narrow.
    grd_Preview->resizeColumnsToContents();
    grd_Problems->resizeColumnToContents(0);
    lbl_Counts->setText(QStringLiteral("%1 rows can be imported, %2 cannot be read.")
                            .arg(outcome_.Good.size())
                            .arg(outcome_.Bad));
    // Import stays off without a good row, so pressing it brings at least one.
    btn_Ok->setEnabled(!outcome_.Good.empty());
}

} // namespace cartwell
