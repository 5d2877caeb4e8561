/*
 * Lets the user choose a label stock and a number of copies, with a page count and a picture that
 * follow each change. The picture is painted by PaintBoxLabel, the same function that paints the
 * printed label, so both share one layout. Nothing is printed or saved here: the two accepting
 * buttons differ only in the toPdf_ flag, and Execute hands the choice back to the caller, who
 * does the rest.
 */
#include "client/printing/label_dialog.h"

#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace cartwell {

namespace {

// Less the two side margins of 16, the width leaves 428 pixels, enough for the widest picture: 100
// mm at 4 dots is 400.
constexpr QSize kClientSize(460, 330);
constexpr QSize kButtonSize(110, 36);
constexpr int kMaxCopies = 999;
// The picture shows the label at about its printed size on a common screen.
constexpr qreal kPreviewDotsPerMm = 4;

// A 62 x 29 mm label becomes 248 x 116 pixels. The image is filled first because a new QImage
// holds undefined pixels.
QImage labelPicture(const TBoxLabel& label, const TLabelSize& size) {
    const QSize pixels = (size.LabelMm * kPreviewDotsPerMm).toSize();
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintBoxLabel(painter, QRectF(QPointF(0, 0), QSizeF(pixels)), kPreviewDotsPerMm, label);
    painter.setPen(QPen(Qt::gray, 1));
    // The half-pixel offset centres the one-pixel pen on the outermost pixels; on whole
    // coordinates antialiasing would smear the frame over two.
    painter.drawRect(QRectF(0.5, 0.5, pixels.width() - 1, pixels.height() - 1));
    return image;
}

} // namespace

ModalResult TLabelDialog::Execute(QWidget* parent, const std::vector<TBoxLabel>& labels,
                                  TLabelChoice& choice) {
    TLabelDialog dialog(parent, labels, choice);
    const ModalResult result = ExecModal(dialog);
    // On Cancel the caller's choice stays as it was.
    if (result == ModalResult::Ok) {
        choice = dialog.Choice();
    }
    return result;
}

// `labels` is kept by reference, so the vector must outlive the dialog. Of `choice` only the size
// and the copies are taken over; toPdf_ starts false and is set by the button pressed.
TLabelDialog::TLabelDialog(QWidget* parent, const std::vector<TBoxLabel>& labels,
                           const TLabelChoice& choice)
    : QDialog(parent), labels_(labels) {
    setObjectName(QStringLiteral("LabelDialog"));
    setWindowTitle(labels.size() == 1 ? QStringLiteral("Print Label")
                                      : QStringLiteral("Print Labels"));

    cmb_LabelSize = new QComboBox(this);
    cmb_LabelSize->setObjectName(QStringLiteral("cmb_LabelSize"));
    for (const TLabelSize& size : LabelSizes()) {
        cmb_LabelSize->addItem(size.Name);
    }
    // ChoiceChange uses the current index without a check, so an index out of range must not get
    // through: with five sizes, 7 becomes 4 and -1 becomes 0.
    cmb_LabelSize->setCurrentIndex(
        std::clamp(choice.SizeIndex, 0, static_cast<int>(LabelSizes().size()) - 1));
    spn_Copies = new QSpinBox(this);
    spn_Copies->setObjectName(QStringLiteral("spn_Copies"));
    spn_Copies->setRange(1, kMaxCopies);
    spn_Copies->setValue(std::clamp(choice.Copies, 1, kMaxCopies));
    lbl_Pages = new QLabel(this);
    lbl_Pages->setObjectName(QStringLiteral("lbl_Pages"));
    img_Preview = new QLabel(this);
    img_Preview->setObjectName(QStringLiteral("img_Preview"));
    img_Preview->setAlignment(Qt::AlignCenter);
    // Room for the tallest stock, 50 mm or 200 pixels, so the picture's area need not grow when
    // another size is chosen. A taller stock would need a larger number.
    img_Preview->setMinimumHeight(static_cast<int>(50 * kPreviewDotsPerMm) + 4);

    QFormLayout* form = MakeDialogForm(8, 10);
    AddFormRow(*form, QStringLiteral("Label &size"), cmb_LabelSize,
               QStringLiteral("lbl_LabelSize"));
    AddFormRow(*form, QStringLiteral("&Copies of each"), spn_Copies, QStringLiteral("lbl_Copies"));
    form->addRow(QString(), lbl_Pages);

    const DialogButtons buttons = MakeDialogButtons(this, kButtonSize, OkKey::Enter);
    btn_Print = buttons.btn_Ok;
    btn_Print->setObjectName(QStringLiteral("btn_Print"));
    btn_Print->setText(QStringLiteral("&Print..."));
    btn_Cancel = buttons.btn_Cancel;
    btn_SavePdf = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton),
                                  QStringLiteral("Save as P&DF..."), buttons.row);
    btn_SavePdf->setObjectName(QStringLiteral("btn_SavePdf"));
    btn_SavePdf->setMinimumSize(kButtonSize);
    // Qt turns this on by itself only for buttons whose parent is a dialog, and this one's parent
    // is the button row. With it on, Enter presses the button while it has the focus.
    btn_SavePdf->setAutoDefault(true);
    buttons.row->addButton(btn_SavePdf, QDialogButtonBox::ActionRole);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(form);
    layout->addWidget(img_Preview, 1);
    layout->addWidget(buttons.row);
    // Each call continues from the widget the one before ended with, so the order of the calls
    // matters. Without them Save as PDF, created last, would come after Cancel.
    setTabOrder(cmb_LabelSize, spn_Copies);
    setTabOrder(spn_Copies, btn_Print);
    setTabOrder(btn_Print, btn_SavePdf);
    setTabOrder(btn_SavePdf, btn_Cancel);

    // Connected only now, so that filling the controls above did not call ChoiceChange before its
    // labels existed; the direct call below makes up for those signals.
    connect(cmb_LabelSize, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TLabelDialog::ChoiceChange));
    connect(spn_Copies, &QSpinBox::valueChanged, this, Guarded(this, &TLabelDialog::ChoiceChange));
    connect(btn_Print, &QPushButton::clicked, this, Guarded(this, &TLabelDialog::btn_PrintClick));
    connect(btn_SavePdf, &QPushButton::clicked, this,
            Guarded(this, &TLabelDialog::btn_SavePdfClick));
    connect(btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TLabelDialog::reject));
    ChoiceChange();
    OpenAtDesignedSize(*this, kClientSize);
    cmb_LabelSize->setFocus(Qt::OtherFocusReason);
}

TLabelChoice TLabelDialog::Choice() const {
    return {cmb_LabelSize->currentIndex(), spn_Copies->value(), toPdf_};
}

void TLabelDialog::ChoiceChange() {
    const TLabelSize& size = LabelSizes()[static_cast<std::size_t>(cmb_LabelSize->currentIndex())];
    const int labels = static_cast<int>(labels_.size()) * spn_Copies->value();
    // Rounded up: 10 reloads with 3 copies are 30 labels, and (30 + 23) / 24 gives 2 sheets of 24.
    const int pages = (labels + size.PerPage() - 1) / size.PerPage();
    lbl_Pages->setText(
        (labels == 1 ? QStringLiteral("1 label") : QStringLiteral("%1 labels").arg(labels)) +
        (pages == 1 ? QStringLiteral(" on 1 page") : QStringLiteral(" on %1 pages").arg(pages)));
    if (!labels_.empty()) {
        img_Preview->setPixmap(QPixmap::fromImage(labelPicture(labels_.front(), size)));
    }
}

void TLabelDialog::btn_PrintClick() {
    // Set before the dialog ends, because Execute reads it through Choice() afterwards.
    toPdf_ = false;
    EndModal(*this, ModalResult::Ok);
}

void TLabelDialog::btn_SavePdfClick() {
    toPdf_ = true;
    EndModal(*this, ModalResult::Ok);
}

// Escape and the window's close button arrive here through QDialog as well as the Cancel button,
// so they all end with the same result.
void TLabelDialog::reject() {
    EndModal(*this, ModalResult::Cancel);
}

} // namespace cartwell
