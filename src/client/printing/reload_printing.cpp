/*
 * Prints the reload page's list through a preview, and box labels for the selected reloads to a
 * printer or a PDF file. One QObject, a child of the page, adds the menu actions and handles them;
 * it reads the page's list and filter at the moment a command runs. The list path takes a
 * TListPrint once and paints from it whenever the preview asks for pages. The label path goes from
 * selection to dialog to output choice and only then paints. Both paths hand the painter a
 * TPageProgress, which can stop it between pages.
 */
#include "client/printing/reload_printing.h"

#include "client/common/actions.h"
#include "client/common/error_boundary.h"
#include "client/common/file_choice.h"
#include "client/common/messages.h"
#include "client/common/wait_cursor.h"
#include "client/listtools/list_view.h"
#include "client/printing/box_label.h"
#include "client/printing/label_dialog.h"
#include "client/printing/list_print.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QProgressDialog>
#include <QStandardPaths>

namespace cartwell {

namespace {

// Up to this many pages paint quickly enough under the wait cursor alone.
constexpr int kPagesWithoutProgress = 20;
// Passed to the dialog as its minimum duration, so a job expected to end sooner never flashes a
// dialog.
constexpr int kProgressDelayMs = 400;

// Keeps the page updated while many pages paint, and lets the user stop.
class TPageProgress final {
public:
    // The page numbers are inclusive: pages 5 to 25 are 21 pages, one over the limit, and get a
    // dialog, while 5 to 24 are 20 and get none. Without a dialog the job cannot be cancelled.
    TPageProgress(QWidget* parent, int firstPage, int lastPage, const QString& text)
        : firstPage_(firstPage) {
        if (lastPage - firstPage + 1 > kPagesWithoutProgress) {
            dialog_ = std::make_unique<QProgressDialog>(text, QStringLiteral("Cancel"), 0,
                                                        lastPage - firstPage + 1, parent);
            dialog_->setObjectName(QStringLiteral("PrintProgress"));
            dialog_->setWindowTitle(QStringLiteral("Printing"));
            dialog_->setWindowModality(Qt::WindowModal);
            dialog_->setMinimumDuration(kProgressDelayMs);
        }
    }
    // The call comes before a page is painted, so the value is the number of pages already done:
    // for pages 5 to 30, page 5 gives 0 and page 30 gives 25 of 26. Since the dialog is modal,
    // setValue also processes pending events, which is how a click on Cancel is noticed by the
    // check after it.
    bool operator()(int page, int /*pageCount*/) const {
        if (!dialog_) {
            return true;
        }
        dialog_->setValue(page - firstPage_);
        return !dialog_->wasCanceled();
    }

private:
    int firstPage_;
    std::unique_ptr<QProgressDialog> dialog_;
};

// The preview keeps every page it is given in memory: a million rows would be gigabytes. It
// shows the first pages; printing from it paints them all.
constexpr int kPreviewPages = 200;

// Runs for the preview and again for the real print, with a different paint engine behind the
// printer. The page layout is measured anew each time because it depends on the device.
void paintListPages(const TListPrint& print, QPrinter& printer, QDialog& preview) {
    const WaitCursor wait;
    TListPages pages(print, printer);
    // The preview records its pages through an engine of type Picture; a printer or PDF engine has
    // another type, and so is never cut to kPreviewPages.
    const bool previewing =
        printer.paintEngine() != nullptr && printer.paintEngine()->type() == QPaintEngine::Picture;
    const bool range = printer.printRange() == QPrinter::PageRange;
    // 0 stands for an open end here and is resolved below, once the page count and the preview
    // limit are known.
    int first = range ? printer.fromPage() : 0;
    int last = range ? printer.toPage() : 0;
    QString title = QStringLiteral("Print Reloads");
    // For 950 pages the preview gets 1 to 200 and the title says so; this replaces a page range
    // set on the printer. With 200 pages or fewer the range stands.
    if (previewing && pages.PageCount() > kPreviewPages) {
        first = 1;
        last = kPreviewPages;
        title += QStringLiteral(" (the preview shows the first %1 of %2 pages)")
                     .arg(kPreviewPages)
                     .arg(pages.PageCount());
    }
    preview.setWindowTitle(title);
    // Turns open ends into real page numbers, which TPageProgress needs for its count. With 12
    // pages, 0 and 0 become 1 and 12, and a range of 3 to 40 becomes 3 to 12.
    first = std::max(first, 1);
    last = last <= 0 ? pages.PageCount() : std::min(last, pages.PageCount());
    const TPageProgress progress(&preview, first, last, QStringLiteral("Preparing pages..."));
    // TPageProgress owns its dialog through a unique_ptr and cannot be copied into a
    // std::function, hence the reference wrapper; `progress` must outlive the call. A cancelled
    // job returns a count of 0 or more, so only a device failure brings up the message.
    if (pages.Paint(first, last, std::cref(progress)) < 0) {
        TMessages::Information(&preview, QStringLiteral("The printer could not be started."));
    }
}

// The selection model gives rows in no promised order; sorting the indexes puts the labels in the
// order of the list on screen. Rows without a record are skipped, so the result may be empty.
std::vector<TBoxLabel> selectedLabels(const TReloadForm& page) {
    QModelIndexList rows = page.vstReloads->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    std::vector<TBoxLabel> labels;
    for (const QModelIndex& row : rows) {
        if (const TOrmReload* reload = page.GetReload(row)) {
            labels.push_back(BoxLabelOf(*reload));
        }
    }
    return labels;
}

// The ID goes into the name only for a single label with a current reload: ID 57 suggests
// "reload-57-labels.pdf", and three labels suggest "reload-labels.pdf". The home folder stands in
// when the system names no documents folder.
QString defaultLabelFile(const TReloadForm& page, std::size_t count) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    const TOrmReload* reload = page.GetReload();
    const QString name = count == 1 && reload != nullptr
                             ? QStringLiteral("reload-%1-labels.pdf").arg(reload->ID)
                             : QStringLiteral("reload-labels.pdf");
    return QDir(folder).filePath(name);
}

// The File menu's and the popup's print commands of the reload page.
// Handlers go through the error boundary; with no widget of its own, its box centres on the
// active window.
class TReloadPrinting final : public QObject {
public:
    // The page is the parent, so this object and its actions are deleted with it and page_ stays
    // valid for as long as a handler can run.
    explicit TReloadPrinting(const TReloadPageHooks& hooks)
        : QObject(&hooks.Page), page_(hooks.Page) {
        setObjectName(QStringLiteral("ReloadPrinting"));
        act_PrintReloads = MakeAction(this, "act_PrintReloads", QStringLiteral("&Print Reloads..."),
                                      std::nullopt, QKeySequence::Print);
        act_PrintLabels = MakeAction(this, "act_PrintLabels", QStringLiteral("Print &Labels..."));
        act_PrintLabelsPopup =
            MakeAction(this, "act_PrintLabelsPopup", QStringLiteral("Print &Labels..."));
        AddFileEntry(hooks, act_PrintReloads);
        AddFileEntry(hooks, act_PrintLabels);
        AddPopupEntry(hooks, act_PrintLabelsPopup);
        connect(act_PrintReloads, &QAction::triggered, this,
                Guarded(this, &TReloadPrinting::printReloads));
        // Both actions do the same; there are two so that each menu can set the state of its own
        // entry just before it opens.
        for (QAction* labels : {act_PrintLabels, act_PrintLabelsPopup}) {
            connect(labels, &QAction::triggered, this,
                    Guarded(this, &TReloadPrinting::printLabels));
        }
        const auto enable = [this] { act_PrintLabels->setEnabled(page_.GetReload() != nullptr); };
        connect(&hooks.FileMenu, &QMenu::aboutToShow, this, Guarded(enable));
        connect(page_.pum_Reloads, &QMenu::aboutToShow, this, Guarded([this] {
                    act_PrintLabelsPopup->setEnabled(page_.GetReload() != nullptr);
                }));
    }

private:
    void printReloads() {
        // Declared before the preview because the paint handler keeps a reference to it; every
        // repaint then works from the same columns and records.
        const TListPrint print =
            TakeListPrint(*page_.vstReloads, QStringLiteral("Reloads"), page_.edt_Filter->text(),
                          QDateTime::currentDateTime());
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setDocName(QStringLiteral("Reloads"));
        QPrintPreviewDialog preview(&printer, page_.window());
        preview.setObjectName(QStringLiteral("PrintPreview"));
        preview.setWindowTitle(QStringLiteral("Print Reloads"));
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                [&print, &preview](QPrinter* target) {
                    RunGuarded([&] { paintListPages(print, *target, preview); }, &preview);
                });
        preview.exec();
    }

    // Each early return leaves before anything is painted. Opening the menu enables the action by
    // GetReload, while the labels come from the selection, so an empty selection is still checked
    // here.
    void printLabels() {
        QWidget* parent = page_.window();
        std::vector<TBoxLabel> labels = selectedLabels(page_);
        if (labels.empty()) {
            TMessages::Information(parent, QStringLiteral("Please select a record first"));
            return;
        }
        if (TLabelDialog::Execute(parent, labels, choice_) != ModalResult::Ok) {
            return;
        }
        // SizeIndex must be a valid position in LabelSizes(); it is not checked here.
        const TLabelSize& size = LabelSizes()[static_cast<std::size_t>(choice_.SizeIndex)];
        QPrinter printer(QPrinter::HighResolution);
        SetUpLabelPrinter(printer, size);
        printer.setDocName(QStringLiteral("Reload labels"));
        QString file;
        if (choice_.ToPdf) {
            file = TFileChoice::SaveFileName(
                parent, QStringLiteral("Save Labels as PDF"), QStringLiteral("PDF files (*.pdf)"),
                QStringLiteral("pdf"), defaultLabelFile(page_, labels.size()));
            if (file.isEmpty()) {
                return;
            }
            // "labels" becomes "labels.pdf", while a name with another suffix is kept; the
            // explicit format below makes that file a PDF too.
            if (QFileInfo(file).suffix().isEmpty()) {
                file += QStringLiteral(".pdf");
            }
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
        } else {
            QPrintDialog dialog(&printer, parent);
            if (dialog.exec() != QDialog::Accepted) {
                return;
            }
        }
        // Copies of one label stay together: labels A and B with two copies each give A, A, B, B.
        // They are expanded here so that they fill sheets like any other labels.
        std::vector<TBoxLabel> copies;
        for (const TBoxLabel& label : labels) {
            copies.insert(copies.end(), static_cast<std::size_t>(choice_.Copies), label);
        }
        const WaitCursor wait;
        // Division rounded up: with 10 labels to a page, 21 copies give (21 + 9) / 10 = 3 pages
        // and 20 give 29 / 10 = 2.
        const int pageCount =
            static_cast<int>((copies.size() + static_cast<std::size_t>(size.PerPage()) - 1) /
                             static_cast<std::size_t>(size.PerPage()));
        const TPageProgress progress(parent, 1, pageCount, QStringLiteral("Printing labels..."));
        if (PaintBoxLabels(printer, size, copies, std::cref(progress)) < 0) {
            // `file` is empty only on the printer path, since the PDF path has already returned
            // for an empty name, so it also tells which message fits.
            TMessages::Information(
                parent, file.isEmpty() ? QStringLiteral("The printer could not be started.")
                                       : QStringLiteral("Could not write ") +
                                             QDir::toNativeSeparators(file) + QStringLiteral("."));
        }
    }

    TReloadForm& page_;
    // Kept between runs, so the dialog is handed the state left by the previous one.
    TLabelChoice choice_;

    QAction* act_PrintReloads;
    QAction* act_PrintLabels;
    QAction* act_PrintLabelsPopup;
};

} // namespace

// The object needs no other owner, as its constructor makes the page its parent.
void InstallReloadPrinting(const TReloadPageHooks& aHooks) {
    new TReloadPrinting(aHooks);
}

} // namespace cartwell
