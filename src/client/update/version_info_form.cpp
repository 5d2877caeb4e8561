/*
 * Builds the window that shows the program's version details on one tab and its revision history
 * on another. The constructor lays out two empty grids whose columns read FVersionRows and
 * HistTable through callbacks. The data comes once the window has been shown: FormShow fills the
 * version rows first, then fetches and decodes the history. Both loads fill their container before
 * giving the grid's model its row count, because the callbacks look rows up by index. The
 * compiler, date and processor texts come from preprocessor macros and so are fixed at compile
 * time.
 */
#include "client/update/version_info_form.h"

#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_view.h"
#include "core/platform.h"
#include "core/version_info.h"

#include <algorithm>
#include <stdexcept>

#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QtGlobal>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr QSize kClientSize(882, 585);
constexpr QSize kButtonSize(90, 30);
constexpr int kTabMarginPx = 8;
constexpr int kKeyColumnPx = 150;
constexpr int kValueColumnPx = 688;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The history as a history's own texts: a date in the desktop's short date and time format.
QString dateTimeText(const std::optional<DateTimeParts>& parts) {
    // A revision without a date shows a blank cell.
    if (!parts) {
        return {};
    }
    const QDateTime value(QDate(parts->year, parts->month, parts->day),
                          QTime(parts->hour, parts->minute, parts->second));
    return QLocale::system().toString(value, QLocale::ShortFormat);
}

// __DATE__ is "Mmm dd yyyy", the day padded with a blank.
QString compileDate() {
    static constexpr char kDate[] = __DATE__;
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QString text = QString::fromLatin1(kDate);
    // The month names in __DATE__ are English whatever the locale, hence the fixed table. "Mar  7
    // 2026" stops the loop at 3, the two characters from position 4 trim to 7 and the four from
    // position 7 give 2026, so the result is "2026/03/07".
    int month = 1;
    while (month <= 12 && !text.startsWith(QLatin1String(kMonths[month - 1]))) {
        ++month;
    }
    const int day = text.mid(4, 2).trimmed().toInt();
    const int year = text.mid(7, 4).toInt();
    return QStringLiteral("%1/%2/%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// Adds the word size for the two x86 names; another name, such as aarch64, passes through
// unchanged.
QString targetCpuText(const QString& cpu) {
    if (cpu == QLatin1String("x86_64")) {
        return QStringLiteral("64 bit (x86_64)");
    }
    if (cpu == QLatin1String("i386")) {
        return QStringLiteral("32 bit (i386)");
    }
    return cpu;
}

// These are positions in the order in which CreateHistoryTab adds its columns, counted from 0.
// Inserting or moving a column there means changing them too, or the wrong column is widened.
constexpr int kDateTimeColumn = 3;
constexpr int kNotesColumn = 4;

// Widens the column to show texts of this width with the grid's margins; never narrows it.
void fitColumn(TListView& grid, int column, int textWidthPx) {
    constexpr int kCellMarginsPx = 16;
    QHeaderView& header = *grid.horizontalHeader();
    // A text of 200 px in a 100 px column gives 216; one of 60 px needs only 76, so the column
    // stays at 100.
    header.resizeSection(column,
                         std::max(header.sectionSize(column), textWidthPx + kCellMarginsPx));
}

ListColumn column(const char* header, int widthPx, std::function<QString(RowIndex)> textOf) {
    return ListColumn{QString::fromUtf8(header), widthPx, std::move(textOf), {}};
}

} // namespace

// This is the version of the Qt headers compiled against, which can differ from that of the
// library loaded at run time.
QString BuildToolkitText() {
    return QStringLiteral("Qt v") + QLatin1String(QT_VERSION_STR);
}

// Clang has to be tested first: it defines __GNUC__ as well and would otherwise be reported as
// GCC.
QString BuildCompilerText() {
#if defined(__clang__)
    return QStringLiteral("Clang v%1.%2.%3")
        .arg(__clang_major__)
        .arg(__clang_minor__)
        .arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    return QStringLiteral("GCC v%1.%2.%3")
        .arg(__GNUC__)
        .arg(__GNUC_MINOR__)
        .arg(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    // _MSC_VER packs major and minor together and _MSC_FULL_VER appends the build: 1939 and
    // 193933523 become "v19.39.33523".
    return QStringLiteral("MSVC v%1.%2.%3")
        .arg(_MSC_VER / 100)
        .arg(_MSC_VER % 100)
        .arg(_MSC_FULL_VER % 100000);
#else
    return QStringLiteral("unknown compiler");
#endif
}

// Date and time are those at which this source file was compiled, so a build that reuses its
// object file keeps the old ones.
QString BuildDateText() {
    return compileDate();
}

QString BuildTimeText() {
    return QLatin1String(__TIME__);
}

// Names the processor the program was built for, not the one it runs on: an x86_64 build under
// emulation still answers x86_64.
QString BuildTargetCpu() {
#if defined(__x86_64__) || defined(_M_X64)
    return QStringLiteral("x86_64");
#elif defined(__i386__) || defined(_M_IX86)
    return QStringLiteral("i386");
#elif defined(__aarch64__) || defined(_M_ARM64)
    return QStringLiteral("aarch64");
#else
    return QStringLiteral("unknown");
#endif
}

ModalResult TfrmVersionInfo::Execute(QWidget* parent) {
    TfrmVersionInfo dialog(parent);
    return ExecModal(dialog);
}

TfrmVersionInfo::TfrmVersionInfo(QWidget* parent, HistorySource source)
    : QDialog(parent), FHistorySource(std::move(source)) {
    // A caller may supply its own history source; without one the history is read from the
    // program's own resource.
    if (!FHistorySource) {
        FHistorySource = [] { return platform::readOwnResource(kRevisionHistoryResource); };
    }
    setObjectName(QStringLiteral("frmVersionInfo"));
    setWindowTitle(QStringLiteral("Cartwell Version Information"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);

    auto* PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(CreateVersionTab(), QStringLiteral("Version Info"));
    PageControl1->addTab(CreateHistoryTab(), QStringLiteral("Revision History"));
    PageControl1->setCurrentIndex(0);

    DialogButtons buttons = MakeDialogButtons(this, kButtonSize, OkKey::Enter);
    // The window only informs: Ok is its one button, Escape still closes it.
    buttons.row->removeButton(buttons.btn_Cancel);
    // removeButton takes the button out of the row without deleting it and leaves it with no
    // parent, so it has to be freed here. The pointer must not be used afterwards.
    delete buttons.btn_Cancel;
    connect(buttons.btn_Ok, &QPushButton::clicked, this,
            Guarded(this, &TfrmVersionInfo::btn_OkClick));

    auto* column = new QVBoxLayout(this);
    column->addWidget(PageControl1, 1);
    column->addWidget(buttons.row);
    OpenAtDesignedSize(*this, kClientSize);
}

TfrmVersionInfo::~TfrmVersionInfo() = default;

QWidget* TfrmVersionInfo::CreateVersionTab() {
    // Created without a parent; the tab widget takes ownership when the constructor adds the page.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsVersionInfo"));
    // Looks the row up at each call, so the grid follows later refills of FVersionRows. A row past
    // the end gives an empty text instead of an access out of bounds.
    const auto cell = [this](RowIndex row, bool key) {
        return row < FVersionRows.size()
                   ? (key ? FVersionRows[row].first : FVersionRows[row].second)
                   : QString();
    };
    std::vector<ListColumn> columns;
    columns.push_back(column("Key", kKeyColumnPx, [cell](RowIndex r) { return cell(r, true); }));
    columns.push_back(
        column("Value", kValueColumnPx, [cell](RowIndex r) { return cell(r, false); }));
    vle = new TListView(new TRecordListModel(std::move(columns), page), page);
    vle->setObjectName(QStringLiteral("vle"));
    // The hidden header still governs the widths: the key column stays fixed, and the value column
    // takes whatever width is left when the window is resized.
    vle->horizontalHeader()->hide();
    vle->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    vle->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kTabMarginPx, kTabMarginPx, kTabMarginPx, kTabMarginPx);
    layout->addWidget(vle);
    return page;
}

QWidget* TfrmVersionInfo::CreateHistoryTab() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsRevisionHistory"));
    // The pointer is good only until HistTable next changes, so the callbacks use it at once and
    // don't keep it. Past the end it is null, which they turn into a blank cell.
    const auto row = [this](RowIndex r) -> const RevisionRow* {
        return r < HistTable.size() ? &HistTable[r] : nullptr;
    };
    // Makes a column's callback from a pointer to one of the record's string members. The date is
    // not a string and needs its own callback below.
    const auto text = [row](std::string RevisionRow::*field) {
        return [row, field](RowIndex r) {
            const RevisionRow* found = row(r);
            return found ? fromUtf8(found->*field) : QString();
        };
    };
    std::vector<ListColumn> columns;
    columns.push_back(column("Hash", 150, text(&RevisionRow::Hash)));
    columns.push_back(column("Rev", -1, text(&RevisionRow::Rev)));
    columns.push_back(column("Author", 250, text(&RevisionRow::Author)));
    columns.push_back(column("DateTime", -1, [row](RowIndex r) {
        const RevisionRow* found = row(r);
        return found ? dateTimeText(found->DateTime) : QString();
    }));
    columns.push_back(column("Notes", -1, text(&RevisionRow::Notes)));
    auto* DataSource1 = new TRecordListModel(std::move(columns), page);
    DBGrid1 = new TListView(DataSource1, page);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // A date in the desktop's format is wider than the default column.
    const QString sample = dateTimeText(DateTimeParts{2026, 12, 28, 23, 58, 59});
    // The sample has two digits in its month, day, hour and minute, and keeps two in the hour on a
    // 12-hour clock (11 PM), so that it comes out long in the desktop's format.
    fitColumn(*DBGrid1, kDateTimeColumn, DBGrid1->fontMetrics().horizontalAdvance(sample));

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBGrid1);
    return page;
}

void TfrmVersionInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; the data is not loaded again for those.
    if (!event->spontaneous()) {
        // Once the show is over: a failure's error box must not run inside it.
        QTimer::singleShot(0, this, Guarded(this, &TfrmVersionInfo::FormShow));
    }
}

void TfrmVersionInfo::FormShow() {
    // The version rows go first because loading the history can throw; the first tab is then
    // already filled.
    FillVersionRows();
    LoadRevisionHistory();
}

void TfrmVersionInfo::FillVersionRows() {
    const VersionInfo info = readOwnVersionInfo();
    const auto text = [&info](const char* name) { return fromUtf8(info.text(name)); };
    // Joins key and value into one text that AddVersionRow splits again at the first equals sign,
    // so a key must not contain one.
    const auto row = [](const char* key, const QString& value) {
        return QStringLiteral("%1=%2").arg(QLatin1String(key), value);
    };
    // The rows are appended one by one, so without this a second show would list them twice.
    FVersionRows.clear();
    AddVersionRow(row("Company", text("CompanyName")));
    AddVersionRow(row("File Description", text("FileDescription")));
    AddVersionRow(row("Internal Name", text("InternalName")));
    AddVersionRow(row("Copyright", text("LegalCopyright")));
    AddVersionRow(row("Original Filename", text("OriginalFilename")));
    AddVersionRow(row("Product Name", text("ProductName")));
    AddVersionRow(row("Product Version", text("ProductVersion")));
    AddVersionRow(row("File Version", fromUtf8(VersionToText(info.fileVersion, true))));
    AddVersionRow(row("Comment", text("Comments")));
    // Two rows share the key "Compiler", one for the toolkit and one for the compiler. That works
    // because the rows are a list of pairs, not a map.
    AddVersionRow(row("Compiler", BuildToolkitText()));
    AddVersionRow(row("Compiler", BuildCompilerText()));
    // The replacement runs over the whole joined text, key included, and turns 2026/03/07 into
    // 2026-03-07.
    AddVersionRow(row("Compile Date", BuildDateText() + QStringLiteral(" at ") + BuildTimeText())
                      .replace(QLatin1Char('/'), QLatin1Char('-')));
    AddVersionRow(row("Target CPU", targetCpuText(BuildTargetCpu())));
    vle->ListModel()->Load(FVersionRows.size(), {});
}

void TfrmVersionInfo::AddVersionRow(const QString& text) {
    // Only the first equals sign separates: "Comment=a=b" gives the key "Comment" and the value
    // "a=b".
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    FVersionRows.emplace_back(text.left(equals), text.mid(equals + 1));
}

void TfrmVersionInfo::LoadRevisionHistory() {
    TRecordListModel* DataSource1 = DBGrid1->ListModel();
    // Table and grid are emptied before anything can fail, so after an error the tab shows no rows
    // rather than those of an earlier load.
    HistTable.clear();
    DataSource1->Clear();
    const std::optional<std::string> stream = FHistorySource();
    // No value means the resource is missing; an empty but present one goes on to the decoder.
    if (!stream) {
        throw std::runtime_error("Resource \"GITHIS\" not found");
    }
    RevisionHistory history = DecodeRevisionHistory(*stream);
    // A decoding error rejects the whole history: rows decoded alongside it are not shown.
    if (!history.error.empty()) {
        throw std::runtime_error("The revision history is damaged: " + history.error + ".");
    }
    HistTable = std::move(history.rows);
    DataSource1->Load(HistTable.size(), {});
    // The notes are read whole, scrolling sideways where they are long.
    int widestPx = 0;
    // Measures each note in the grid's own font. With no rows the width stays 0, and fitColumn
    // leaves the column at least as wide as it was.
    for (const RevisionRow& row : HistTable) {
        widestPx =
            std::max(widestPx, DBGrid1->fontMetrics().horizontalAdvance(fromUtf8(row.Notes)));
    }
    fitColumn(*DBGrid1, kNotesColumn, widestPx);
    if (!HistTable.empty()) {
        DBGrid1->SelectRow(0);
    }
}

void TfrmVersionInfo::btn_OkClick() {
    EndModal(*this, ModalResult::Ok);
}

} // namespace cartwell
