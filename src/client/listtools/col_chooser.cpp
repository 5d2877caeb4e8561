/*
 * Runs the modal pop-up in which the user picks the columns a list shows. A request from the list
 * reaches ShowChooser, which builds a new chooser, places it under the header and waits in exec
 * until it closes. The constructor copies the header's state into FCols and the tick list; after
 * that the three upper buttons change ticks only, and the header is written to only on Ok. Row i
 * of the tick list, FCols[i] and logical column i stand for the same column throughout, so rows
 * must not be sorted, inserted or removed.
 */
#include "client/listtools/col_chooser.h"

#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"
#include "client/common/icon_painter.h"
#include "client/common/resources.h"
#include "client/listtools/list_view.h"

#include <algorithm>

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr int kWidthPx = 267;
constexpr int kHeightPx = 311;
// A box this wide must fit left of the screen's right edge, or it moves to width - 298.
constexpr int kFitWidthPx = 300;
// With a box 267 wide this leaves 31 pixels free at the right. On a screen 1920 wide, an anchor at
// 1700 fails the fit (1700 + 300 > 1920) and becomes 1622, so the box ends at 1889.
constexpr int kRightEdgeLeftPx = 298;

// Serves both as the layout's outer margin and as the inset of the drawn frame, so the child
// widgets never cover the line.
constexpr int kFramePx = 1;
constexpr int kRowPaddingPx = 3;

// The tick list's rows: tall enough for the box and the text with room between rows, and the
// box drawn as a picture whose edge stands out on the list's colour in either theme. A click
// on the box still ticks it: the box is where the style's hit test expects it.
class TTickListDelegate final : public QStyledItemDelegate {
public:
    explicit TTickListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QStyle* style = styleOf(item);
        // Must be asked while the item still has its check indicator feature, which is cleared
        // below; the style lays out the box only for items that have one.
        const QRect box =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, item.widget);
        const Qt::CheckState state = item.checkState;
        // Painted over the full row before the rectangle is narrowed, so a selection's background
        // also runs behind the box.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, item.widget);
        // With the feature off, the style draws the text without adding a box of its own under the
        // picture.
        item.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        // QRect::right() is the last pixel inside the box, hence the + 1. A box at x 3 and 13 wide
        // has right() 15, so the text area starts at 16 plus the style's margin.
        item.rect.setLeft(box.right() + 1 + style->pixelMetric(QStyle::PM_FocusFrameHMargin));
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        const int side = std::min(box.width(), box.height());
        // The picture is a square of the box's shorter side, centred on its height. The 0.5 makes
        // up for the whole-number centre: a box from y 4 to 16 has centre 10 and side 13, giving
        // 10 - 6.5 + 0.5 = 4, its own top.
        PaintPicture(*painter, QRectF(box.x(), box.center().y() - side / 2.0 + 0.5, side, side),
                     state == Qt::Checked ? Picture::TickedBox : Picture::EmptyBox, item.palette);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QStyle* style = styleOf(option);
        const int box = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
        // The tallest of the three decides, then padding goes above and below: a base hint of 16,
        // a box of 13 and a font of 17 give 17 + 6 = 23.
        size.setHeight(std::max({size.height(), box, option.fontMetrics.height()}) +
                       2 * kRowPaddingPx);
        return size;
    }

private:
    // A style option may carry no widget; the application's style then stands in.
    static const QStyle* styleOf(const QStyleOptionViewItem& option) {
        return option.widget != nullptr ? option.widget->style() : QApplication::style();
    }
};

// The parent owns the button. heightPx is a lower bound: the fixed vertical policy keeps the size
// hint's height where that is larger.
QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption,
                        const QIcon& icon, int heightPx) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // Keeps keyboard focus in the tick list and on the dialog's buttons when one of these is
    // clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(heightPx);
    return button;
}

} // namespace

ModalResult TColChooser::ShowChooser(TListView* aTree, int aColumn) {
    TColChooser chooser(aTree);
    QHeaderView* header = aTree->Header();
    // sectionViewportPosition already counts the columns' horizontal scrolling.
    const bool shown =
        aColumn >= 0 && aColumn < header->count() && !header->isSectionHidden(aColumn);
    // The point is in the header's own coordinates: the column's left edge, at the header's
    // bottom.
    const QPoint local(shown ? header->sectionViewportPosition(aColumn) : 0, header->height());
    QPoint anchor = header->mapToGlobal(local);
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    if (anchor.x() + kFitWidthPx > screenWidth) {
        anchor.setX(screenWidth - kRightEdgeLeftPx);
    }
    chooser.move(anchor);
    QPalette colours = chooser.palette();
    // The tick list fills no background of its own, so the dialog's window colour shows through
    // it; taking the list's base colour makes the two look alike.
    colours.setColor(QPalette::Window, aTree->palette().color(QPalette::Base));
    chooser.setPalette(colours);
    // The cast holds because each way of closing, Escape included, goes through done() with a
    // ModalResult.
    return static_cast<ModalResult>(chooser.exec());
}

TColChooser::TColChooser(TListView* aTree, QWidget* parent)
    : QDialog(parent != nullptr ? parent : aTree->window(), Qt::Dialog | Qt::FramelessWindowHint),
      FTree(aTree) {
    setObjectName(QStringLiteral("ColChooser"));
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kFramePx, kFramePx, kFramePx, kFramePx);
    column->setSpacing(0);
    sbtn_SelectAll = flatButton(this, "sbtn_SelectAll", QStringLiteral("Select All"),
                                PictureIcon(Picture::TickedBox), 22);
    sbtn_SelectNone = flatButton(this, "sbtn_SelectNone", QStringLiteral("Select None"),
                                 PictureIcon(Picture::EmptyBox), 22);
    sbtn_SelectInvert = flatButton(this, "sbtn_SelectInvert", QStringLiteral("Select Invert"),
                                   PictureIcon(Picture::InvertedBox), 20);
    column->addWidget(sbtn_SelectAll);
    column->addWidget(sbtn_SelectNone);
    column->addWidget(sbtn_SelectInvert);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(7, 8, 7, 16);
    body->setSpacing(16);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setFrameShape(QFrame::NoFrame);
    // Both the list and its viewport have to stop filling, since the viewport is what lies behind
    // the rows.
    CheckListBox1->setAutoFillBackground(false);
    CheckListBox1->viewport()->setAutoFillBackground(false);
    CheckListBox1->setItemDelegate(new TTickListDelegate(CheckListBox1));
    body->addWidget(CheckListBox1, 1);

    const DialogButtons buttons = MakeDialogButtons(this, QSize(90, 30), OkKey::Enter);
    buttons.row->setCenterButtons(true);
    btn_Ok = buttons.btn_Ok;
    btn_Cancel = buttons.btn_Cancel;
    body->addWidget(buttons.row);
    column->addLayout(body, 1);

    connect(sbtn_SelectAll, &QToolButton::clicked, this,
            Guarded(this, &TColChooser::sbtn_SelectAllClick));
    connect(sbtn_SelectNone, &QToolButton::clicked, this,
            Guarded(this, &TColChooser::sbtn_SelectNoneClick));
    connect(sbtn_SelectInvert, &QToolButton::clicked, this,
            Guarded(this, &TColChooser::sbtn_SelectInvertClick));
    connect(btn_Ok, &QPushButton::clicked, this, Guarded(this, &TColChooser::btn_OkClick));
    connect(btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TColChooser::btn_CancelClick));
    // Needs CheckListBox1 to exist already. It runs once per chooser, so later changes to the
    // header's columns are not picked up.
    FormShow();
    OpenAtDesignedSize(*this, QSize(kWidthPx, kHeightPx));
}

// Items in column index order, the order the columns were designed in, whatever their
// places on screen.
void TColChooser::FormShow() {
    const QHeaderView* header = FTree->Header();
    const QAbstractItemModel* model = FTree->model();
    FCols.assign(static_cast<std::size_t>(header->count()), {});
    for (int i = 0; i < header->count(); ++i) {
        TColRec& col = FCols[static_cast<std::size_t>(i)];
        col.Index = i;
        col.Caption = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        col.Visible = !header->isSectionHidden(i);
        // Constructing the item with the list as parent appends it and gives the list ownership,
        // which keeps row i equal to column i.
        auto* item = new QListWidgetItem(col.Caption, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(col.Visible ? Qt::Checked : Qt::Unchecked);
    }
}

// tick maps a row's present state to its new one. It is a plain function pointer, so only lambdas
// without captures can be passed.
void TColChooser::setAllTicks(bool (*tick)(bool ticked)) {
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        QListWidgetItem* item = CheckListBox1->item(i);
        item->setCheckState(tick(item->checkState() == Qt::Checked) ? Qt::Checked : Qt::Unchecked);
    }
}

void TColChooser::sbtn_SelectAllClick() {
    setAllTicks([](bool) { return true; });
}

void TColChooser::sbtn_SelectNoneClick() {
    setAllTicks([](bool) { return false; });
}

void TColChooser::sbtn_SelectInvertClick() {
    setAllTicks([](bool ticked) { return !ticked; });
}

void TColChooser::btn_OkClick() {
    QHeaderView* header = FTree->Header();
    for (std::size_t i = 0; i < FCols.size(); ++i) {
        const bool ticked = CheckListBox1->item(static_cast<int>(i))->checkState() == Qt::Checked;
        // Addresses the column by logical index, so columns the user has dragged elsewhere keep
        // their places. A column whose state has not changed is left as it is by Qt.
        header->setSectionHidden(FCols[i].Index, !ticked);
    }
    done(static_cast<int>(ModalResult::Ok));
}

void TColChooser::btn_CancelClick() {
    done(static_cast<int>(ModalResult::Cancel));
}

// Without a window frame the chooser's edge would vanish into the list under it.
void TColChooser::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges one pixel past the rectangle's size, so
    // without the inset those two sides would be clipped away.
    painter.drawRect(rect().adjusted(0, 0, -kFramePx, -kFramePx));
}

// Qt calls this for Escape and for closing the window; the base version would end exec with
// QDialog::Rejected instead of a ModalResult.
void TColChooser::reject() {
    done(static_cast<int>(ModalResult::Cancel));
}

void OpenColumnChooserOnRequest(TListView& aTree) {
    // The list is also the connection's context, so the connection ends with it and the captured
    // pointer is not used afterwards. Call this once per list: a second call adds a second
    // connection, and one request would then open two choosers in turn.
    QObject::connect(&aTree, &TListView::ColumnChooserRequested, &aTree,
                     [tree = &aTree](int column) {
                         RunGuarded([tree, column] { TColChooser::ShowChooser(tree, column); });
                     });
}

} // namespace cartwell
