#include "client/listtools/col_chooser.h"

#include "client/common/error_boundary.h"
#include "client/common/resources.h"
#include "client/listtools/list_view.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace cartwell {

namespace {

constexpr int kWidthPx = 267;
constexpr int kHeightPx = 311;
// A box this wide must fit left of the screen's right edge, or it moves to width - 298.
constexpr int kFitWidthPx = 300;
constexpr int kRightEdgeLeftPx = 298;

enum class TickPicture { All, None, Invert };

// The pictures of the three tick buttons: a ticked box, an empty box, a half-ticked box.
QIcon tickIcon(TickPicture picture, const QPalette& palette) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::Text);
    painter.setPen(QPen(ink, 1.2));
    painter.setBrush(palette.color(QPalette::Base));
    painter.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    QPen tick(palette.color(QPalette::Highlight), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    if (picture == TickPicture::All) {
        painter.drawPolyline(QPolygonF({{5, 8}, {7.5, 10.5}, {11.5, 5.5}}));
    } else if (picture == TickPicture::Invert) {
        painter.fillRect(QRectF(5, 5, 3, 6), palette.color(QPalette::Highlight));
        painter.setPen(QPen(ink, 1));
        painter.drawLine(QPointF(8, 5), QPointF(8, 11));
    }
    return QIcon(pixmap);
}

QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption,
                        const QIcon& icon, int y, int heightPx) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(0, y, kWidthPx, heightPx);
    return button;
}

} // namespace

ModalResult TColChooser::ShowChooser(TListView* aTree, int aColumn) {
    TColChooser chooser(aTree);
    QHeaderView* header = aTree->Header();
    // sectionViewportPosition already counts the columns' horizontal scrolling.
    const bool shown =
        aColumn >= 0 && aColumn < header->count() && !header->isSectionHidden(aColumn);
    const QPoint local(shown ? header->sectionViewportPosition(aColumn) : 0, header->height());
    QPoint anchor = header->mapToGlobal(local);
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    if (anchor.x() + kFitWidthPx > screenWidth) {
        anchor.setX(screenWidth - kRightEdgeLeftPx);
    }
    chooser.move(anchor);
    QPalette colours = chooser.palette();
    colours.setColor(QPalette::Window, aTree->palette().color(QPalette::Base));
    chooser.setPalette(colours);
    return static_cast<ModalResult>(chooser.exec());
}

TColChooser::TColChooser(TListView* aTree, QWidget* parent)
    : QDialog(parent != nullptr ? parent : aTree->window(), Qt::Dialog | Qt::FramelessWindowHint),
      FTree(aTree) {
    setObjectName(QStringLiteral("ColChooser"));
    setFixedSize(kWidthPx, kHeightPx);
    setAutoFillBackground(true);

    sbtn_SelectAll = flatButton(this, "sbtn_SelectAll", QStringLiteral("Select All"),
                                tickIcon(TickPicture::All, palette()), 0, 22);
    sbtn_SelectNone = flatButton(this, "sbtn_SelectNone", QStringLiteral("Select None"),
                                 tickIcon(TickPicture::None, palette()), 22, 22);
    sbtn_SelectInvert = flatButton(this, "sbtn_SelectInvert", QStringLiteral("Select Invert"),
                                   tickIcon(TickPicture::Invert, palette()), 44, 20);

    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setFrameShape(QFrame::NoFrame);
    CheckListBox1->setGeometry(8, 64 + 8, kWidthPx - 16, 176);
    CheckListBox1->setAutoFillBackground(false);
    CheckListBox1->viewport()->setAutoFillBackground(false);

    btn_Ok = new QPushButton(Resources ? Resources->il_MultiSize(MultiSizeImage::Ok) : QIcon(),
                             QStringLiteral("Ok"), this);
    btn_Ok->setObjectName(QStringLiteral("btn_Ok"));
    btn_Ok->setGeometry(42, 264, 90, 30);
    btn_Ok->setDefault(true);
    btn_Cancel =
        new QPushButton(Resources ? Resources->il_MultiSize(MultiSizeImage::Cancel) : QIcon(),
                        QStringLiteral("Cancel"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel->setGeometry(142, 264, 90, 30);
    btn_Cancel->setAutoDefault(false);

    connect(sbtn_SelectAll, &QToolButton::clicked, this, &TColChooser::sbtn_SelectAllClick);
    connect(sbtn_SelectNone, &QToolButton::clicked, this, &TColChooser::sbtn_SelectNoneClick);
    connect(sbtn_SelectInvert, &QToolButton::clicked, this, &TColChooser::sbtn_SelectInvertClick);
    connect(btn_Ok, &QPushButton::clicked, this, &TColChooser::btn_OkClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &TColChooser::btn_CancelClick);
    FormShow();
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
        auto* item = new QListWidgetItem(col.Caption, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(col.Visible ? Qt::Checked : Qt::Unchecked);
    }
}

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
        header->setSectionHidden(FCols[i].Index, !ticked);
    }
    done(static_cast<int>(ModalResult::Ok));
}

void TColChooser::btn_CancelClick() {
    done(static_cast<int>(ModalResult::Cancel));
}

void TColChooser::reject() {
    done(static_cast<int>(ModalResult::Cancel));
}

void OpenColumnChooserOnRequest(TListView& aTree) {
    QObject::connect(&aTree, &TListView::ColumnChooserRequested, &aTree,
                     [tree = &aTree](int column) {
                         RunGuarded([tree, column] { TColChooser::ShowChooser(tree, column); });
                     });
}

} // namespace cartwell
