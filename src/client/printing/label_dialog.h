#pragma once

#include "client/common/modal_result.h"
#include "client/printing/box_label.h"

#include <vector>

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace cartwell {

// What the label window was left with: the stock, the copies of each label, and whether the
// labels go to a PDF file instead of a printer.
struct TLabelChoice {
    int SizeIndex = 0; // into LabelSizes()
    int Copies = 1;
    bool ToPdf = false;
};

// Box labels of chosen reloads: the label stock and the copies, a picture of the first label
// as it will print, and Print, Save as PDF or Cancel.
class TLabelDialog final : public QDialog {
    Q_OBJECT

public:
    // Ok when the user chose Print or Save as PDF; `choice` says which and how.
    static ModalResult Execute(QWidget* parent, const std::vector<TBoxLabel>& labels,
                               TLabelChoice& choice);

    TLabelDialog(QWidget* parent, const std::vector<TBoxLabel>& labels, const TLabelChoice& choice);

    TLabelChoice Choice() const;

    QComboBox* cmb_LabelSize;
    QSpinBox* spn_Copies;
    QLabel* lbl_Pages;
    QLabel* img_Preview;
    QPushButton* btn_Print;
    QPushButton* btn_SavePdf;
    QPushButton* btn_Cancel;

protected:
    void reject() override;

private:
    void ChoiceChange();
    void btn_PrintClick();
    void btn_SavePdfClick();

    const std::vector<TBoxLabel>& labels_;
    bool toPdf_ = false;
};

} // namespace cartwell
