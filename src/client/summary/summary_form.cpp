/*
 * Adds up the reloads behind the rows of the page's list and shows them as a line of totals, four
 * charts and three tables. A reset or new layout of the list's model marks the figures stale;
 * CountRows then walks the rows, and ShowUsage passes the result to the table models and the
 * charts. A hidden page puts the counting off until showEvent. The bars take their names from the
 * table models, so those must exist before anything is drawn.
 */
#include "client/summary/summary_form.h"

#include "client/common/error_boundary.h"
#include "client/common/wait_cursor.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_view.h"
#include "client/reloads/reload_form.h"
#include "client/summary/summary_charts.h"
#include "client/summary/usage_table_model.h"
#include "core/format_settings.h"

#include <optional>
#include <utility>

#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace cartwell {

namespace {

// Above this many rows a count takes long enough to want the wait cursor.
constexpr int kRowsForWaitCursor = 100000;

// Takes the first six entries as they come and sorts nothing, so the items must arrive with the
// largest first for the title's "top 6" to be true.
std::vector<TBarItem> namedBars(const std::vector<TReloadUsage::Named>& items,
                                const TUsageTableModel& model) {
    std::vector<TBarItem> bars;
    for (const auto& item : items) {
        if (bars.size() == static_cast<std::size_t>(kMaxNamedBars)) {
            break;
        }
        bars.push_back({model.NameText(item.name), static_cast<double>(item.amount)});
    }
    return bars;
}

// Follows the same cut and order as namedBars, but turns grains into pounds. The cast to double
// comes before the division so that fractions of a pound survive.
std::vector<TBarItem> powderBars(const std::vector<TReloadUsage::Powder>& items,
                                 const TUsageTableModel& model) {
    std::vector<TBarItem> bars;
    for (const auto& item : items) {
        if (bars.size() == static_cast<std::size_t>(kMaxNamedBars)) {
            break;
        }
        const Currency pounds = GrainsToPounds(item.grains);
        bars.push_back(
            {model.NameText(item.name), static_cast<double>(pounds.scaled) / Currency::kScale});
    }
    return bars;
}

} // namespace

// Keeps a reference to the page, which therefore has to outlive this widget. The signals are
// connected after CreateControls, so RowsChanged never meets missing controls. Only these two
// signals lead to a recount; a change the model announces in another way does not.
TSummaryForm::TSummaryForm(TReloadForm& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName(QStringLiteral("SummaryForm"));
    CreateControls();
    const QAbstractItemModel* rows = page_.vstReloads->ListModel();
    connect(rows, &QAbstractItemModel::modelReset, this, Guarded(this, &TSummaryForm::RowsChanged));
    connect(rows, &QAbstractItemModel::layoutChanged, this,
            Guarded(this, &TSummaryForm::RowsChanged));
    // Draws usage_ before any row is counted, so the titles, axes and totals line are there from
    // the start.
    ShowUsage();
}

// The grid has three columns: the totals and the month chart span them all, and below these each
// column holds a chart with its table underneath.
void TSummaryForm::CreateControls() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scr_Summary"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the tables take the focus, the frame around them not
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* grid = new QGridLayout(content);
    lbl_Totals = new QLabel(content);
    lbl_Totals->setObjectName(QStringLiteral("lbl_Totals"));
    lbl_Totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(lbl_Totals, 0, 0, 1, 3);

    chart_Months = makeChart("chart_Months");
    // Heights in lines of text, so a larger font does not squeeze the bars' labels away.
    const int lineHeightPx = fontMetrics().height();
    chart_Months->setMinimumHeight(lineHeightPx * 15);
    grid->addWidget(chart_Months, 1, 0, 1, 3);
    chart_Calibers = makeChart("chart_Calibers");
    chart_Powders = makeChart("chart_Powders");
    chart_Primers = makeChart("chart_Primers");

    // A view does not own its model, so the form is made the parent. The models come before
    // makeTable, which reads their column count.
    calibers_ = new TUsageTableModel(TUsageTableModel::Kind::Calibers, this);
    powders_ = new TUsageTableModel(TUsageTableModel::Kind::Powders, this);
    primers_ = new TUsageTableModel(TUsageTableModel::Kind::Primers, this);
    grd_Calibers = makeTable("grd_Calibers", calibers_);
    grd_Powders = makeTable("grd_Powders", powders_);
    grd_Primers = makeTable("grd_Primers", primers_);

    // The same index means the same subject in both arrays; changing the order of one alone would
    // put a table under the wrong chart.
    QChartView* charts[] = {chart_Calibers, chart_Powders, chart_Primers};
    QTableView* tables[] = {grd_Calibers, grd_Powders, grd_Primers};
    for (int column = 0; column < 3; ++column) {
        // Grows with the number of bars: two lines for each of the 6 and 6 more make 18 lines of
        // text.
        charts[column]->setMinimumHeight(lineHeightPx * (2 * kMaxNamedBars + 6));
        grid->addWidget(charts[column], 2, column);
        tables[column]->setMinimumHeight(lineHeightPx * 10);
        grid->addWidget(tables[column], 3, column);
        grid->setColumnStretch(column, 1);
    }
    // Spare height is shared 3 : 3 : 2 among these rows; the totals line has no stretch and stays
    // as low as its text.
    grid->setRowStretch(1, 3);
    grid->setRowStretch(2, 3);
    grid->setRowStretch(3, 2);
    // The content gets its layout before it goes into the scroll area, as QScrollArea needs to
    // show it properly.
    scroll->setWidget(content);
    // Both widgets of a tab order must be in the same window, so this waits until the grid has
    // adopted the tables.
    setTabOrder(grd_Calibers, grd_Powders);
    setTabOrder(grd_Powders, grd_Primers);
}

// The view owns its chart. The view itself has no parent until CreateControls puts it into the
// grid.
QChartView* TSummaryForm::makeChart(const char* name) {
    auto* view = new QChartView(new QChart);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFocusPolicy(Qt::NoFocus);
    view->setMinimumWidth(240);
    return view;
}

QTableView* TSummaryForm::makeTable(const char* name, TUsageTableModel* model) {
    auto* table = new QTableView;
    table->setObjectName(QString::fromLatin1(name));
    // Has to come before the resize modes below, which address header sections that exist only
    // once the model supplies columns.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next one instead of walking its cells.
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The first column takes the width that is left, and the others are as wide as their contents.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model->columnCount(); ++column) {
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    return table;
}

// Does not count by itself: the figures follow through RowsChanged when the refill makes the
// list's model signal.
void TSummaryForm::RefreshData() {
    page_.RefreshData();
}

// Catches up on changes made while the page was hidden. CountRows clears stale_, so showing the
// page again without a change counts nothing.
void TSummaryForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    RunGuarded(
        [this] {
            if (stale_) {
                CountRows();
            }
        },
        this);
}

void TSummaryForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // New colours leave the figures as they are, so the charts are recoloured without a recount.
    if (event->type() == QEvent::PaletteChange) {
        RunGuarded([this] { ColourCharts(); }, this);
    }
}

// A filter, a sort or a refill: counted once the event loop is back, so one user action that
// changes the rows twice (a refill, then its filter) is counted once; a hidden page counts when
// it is shown.
void TSummaryForm::RowsChanged() {
    stale_ = true;
    // The visibility test must stay first, because exchange sets the flag as it reads it. On a
    // hidden page the flag would stay set with no timer to clear it, and later changes would never
    // be counted.
    if (!isVisible() || std::exchange(countQueued_, true)) {
        return;
    }
    // With this as its context the timer does not fire once the form is gone.
    QTimer::singleShot(0, this, [this] {
        RunGuarded(
            [this] {
                // Cleared before the count, so a count that throws does not keep the next change
                // from queuing another.
                countQueued_ = false;
                // Asked again because the page may have been hidden since, or showEvent may have
                // done the count already.
                if (stale_ && isVisible()) {
                    CountRows();
                }
            },
            this);
    });
}

void TSummaryForm::CountRows() {
    const TRecordListModel& rows = *page_.vstReloads->ListModel();
    const TOrmReloadObjArray& reloads = page_.Reloads();
    const int rowCount = rows.rowCount();
    // Lives to the end of the method, so the cursor also covers the drawing; declared inside the
    // if, it would be gone before the loop.
    std::optional<WaitCursor> waiting;
    if (rowCount > kRowsForWaitCursor) {
        waiting.emplace();
    }
    TReloadUsageCounter counter;
    for (int row = 0; row < rowCount; ++row) {
        const RowIndex record = rows.RecordAt(row);
        // The list and the page's array are separate, and this test keeps a row whose record is
        // past the array's end out of the count.
        if (record < reloads.size()) {
            counter.Add(*reloads[record]);
        }
    }
    // Replaced only after the whole loop: if a row throws, the old figures stay and stale_ remains
    // set for another try.
    usage_ = counter.Result();
    stale_ = false;
    ShowUsage();
}

void TSummaryForm::ShowUsage() {
    const QString rounds = QString::number(usage_.rounds);
    QString totals =
        usage_.reloads == 1
            ? QStringLiteral("%1 rounds in 1 reload").arg(rounds)
            : QStringLiteral("%1 rounds in %2 reloads").arg(rounds).arg(usage_.reloads);
    if (usage_.overflow) {
        totals += QStringLiteral(" - some totals are too large to add up; check the Grains and "
                                 "Quantity of the reloads.");
    }
    lbl_Totals->setText(totals);
    calibers_->SetUsage(usage_);
    powders_->SetUsage(usage_);
    primers_->SetUsage(usage_);

    bool cut = false;
    const std::vector<TBarItem> months = MonthBars(usage_, cut);
    // Room for about 18 average characters, so the limit follows the font.
    const int labelWidthPx = fontMetrics().averageCharWidth() * 18;
    ShowBars(*chart_Months->chart(),
             cut ? QStringLiteral("Rounds loaded per month (the last %1 months)").arg(kMaxMonthBars)
                 : QStringLiteral("Rounds loaded per month"),
             months, false, true, labelWidthPx, MonthGroups(months));
    ShowBars(*chart_Calibers->chart(),
             TopBarsTitle(QStringLiteral("Rounds per caliber"), usage_.calibers.size()),
             namedBars(usage_.calibers, *calibers_), true, true, labelWidthPx);
    // Pounds are not whole numbers, so counts is false here and the axis may show decimals while
    // the values are below 10.
    ShowBars(*chart_Powders->chart(),
             TopBarsTitle(QStringLiteral("Powder used (pounds)"), usage_.powders.size()),
             powderBars(usage_.powders, *powders_), true, false, labelWidthPx);
    ShowBars(*chart_Primers->chart(),
             TopBarsTitle(QStringLiteral("Primers used"), usage_.primers.size()),
             namedBars(usage_.primers, *primers_), true, true, labelWidthPx);
    // ShowBars has just made new axes in the theme's colours, so the palette goes on last.
    ColourCharts();
}

// The view gets the same background as its chart, so that no edge shows around it.
void TSummaryForm::ColourCharts() {
    for (QChartView* view : {chart_Months, chart_Calibers, chart_Powders, chart_Primers}) {
        ApplyChartPalette(*view->chart(), palette());
        view->setBackgroundBrush(palette().color(QPalette::Base));
    }
}

} // namespace cartwell
