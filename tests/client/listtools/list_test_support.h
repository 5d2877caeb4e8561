#pragma once

#include "client/common/client_globals.h"
#include "client/common/resources.h"
#include "client/listtools/col_chooser.h"
#include "client/listtools/list_columns.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_view.h"
#include "support/reload_generator.h"
#include "support/temp_home.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QVBoxLayout>

namespace cartwell::test {

// Watches a model for as long as it lives; a broken model contract stops the run with Qt's
// description of it.
inline std::unique_ptr<QAbstractItemModelTester> WatchModel(QAbstractItemModel* model) {
    return std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Fatal);
}

inline void EnsureResources() {
    if (!Resources) {
        Resources = std::make_unique<TResources>();
    }
}

// The program-wide Config with its Location in a folder of the test's own, gone with it.
class TempConfig {
public:
    TempConfig() { Config = std::make_unique<TConfig>(dir_.path().string() + "/", "Config.json"); }
    ~TempConfig() { Config.reset(); }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    std::filesystem::path LayoutFile(std::string_view name) const {
        return dir_.path() / (std::string(name) + ".dat");
    }

private:
    TempDir dir_;
};

// The application font while it lives, then the one before; lists built meanwhile take it.
class AppFont {
public:
    AppFont(const char* family, qreal points) : before_(QApplication::font()) {
        QFont font(QString::fromLatin1(family));
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    ~AppFont() { QApplication::setFont(before_); }
    AppFont(const AppFont&) = delete;
    AppFont& operator=(const AppFont&) = delete;

private:
    QFont before_;
};

// The application palette while it lives, then the one before.
class AppPalette {
public:
    explicit AppPalette(const QPalette& palette) : before_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~AppPalette() { QApplication::setPalette(before_); }
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

private:
    QPalette before_;
};

// The logical indexes of the columns the header hides.
inline std::set<int> HiddenColumns(const QHeaderView* header) {
    std::set<int> hidden;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) {
            hidden.insert(i);
        }
    }
    return hidden;
}

// The middle of a column's header, in the header viewport's coordinates.
inline QPoint SectionCentre(const QHeaderView* header, int column) {
    return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
            header->height() / 2};
}

inline void ClickHeader(QHeaderView* header, int column, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(header->viewport(), button, modifiers, SectionCentre(header, column));
}

enum ReloadColumn { kID, kCaliber, kGrains, kReloadDate, kPowder, kQuantity, kColumnCount };

// Six columns of each kind a reload list has.
inline std::vector<ListColumn> SixReloadColumns(const TOrmReloadObjArray& reloads) {
    using R = TOrmReload;
    return TColumnTable<R>(reloads)
        .Integer("ID", -1, &R::ID)
        .Text("Caliber", 150, &R::Caliber)
        .Amount("Load (Grains)", 150, &R::Grains, &R::GrainsText)
        .Integer("Reload Date", 70, &R::ReloadDate, &R::ReloadDateText)
        .Text("Powder", 150, &R::Powder)
        .Integer("Quantity", 120, &R::Quantity, &R::QuantityText)
        .Take();
}

// A shown window with one list of generated reloads whose header clicks sort it as a list
// window's do.
class ListWindow {
public:
    explicit ListWindow(QSize size = {900, 420}, QPoint at = {40, 40}, std::size_t rows = 12)
        : reloads(GenerateReloads(rows, 5)) {
        EnsureResources();
        model = new TRecordListModel(SixReloadColumns(reloads), &window);
        watch = WatchModel(model);
        tree = new TListView(model, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tree);
        model->Load(reloads.size(), [this] { return SearchIndex(reloads); });
        QObject::connect(tree->Header(), &TListHeader::HeaderClick, tree,
                         [this](const THeaderHit& hit) { HandleHeaderClick(*tree, keys, hit); });
        OpenColumnChooserOnRequest(*tree);
        window.resize(size);
        window.move(at);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    TListHeader* header() const { return tree->Header(); }

    TOrmReloadObjArray reloads;
    QWidget window;
    TRecordListModel* model = nullptr;
    TListView* tree = nullptr;
    std::unique_ptr<QAbstractItemModelTester> watch;
    TSortList keys;
};

} // namespace cartwell::test
