/*
 * Supplies the common parts of the Ok/Cancel dialogs: the button row, the label and field form,
 * the opening size and the modal result. A caller fills its dialog from MakeDialogButtons and
 * MakeDialogForm, calls OpenAtDesignedSize when the body is complete, then ExecModal. A handler
 * inside the dialog ends it with EndModal, whose number comes back out of exec() and is turned
 * into a ModalResult again.
 */
#include "client/common/dialog_form.h"

#include "client/common/resources.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace cartwell {

namespace {

constexpr QSize kButtonIconSize(24, 24);

// QDialogButtonBox makes its first Ok-role button the default when it is shown; a dialog whose
// Enter must not save takes that back at once.
class TButtonRow final : public QDialogButtonBox {
public:
    TButtonRow(QWidget* parent, OkKey okKey) : QDialogButtonBox(parent), okKey_(okKey) {}

protected:
    bool event(QEvent* event) override {
        // The base class goes first, because its own handling of Show sets the default that the
        // loop below clears.
        const bool handled = QDialogButtonBox::event(event);
        if (event->type() == QEvent::Show && okKey_ == OkKey::None) {
            for (QAbstractButton* button : buttons()) {
                if (auto* push = qobject_cast<QPushButton*>(button)) {
                    push->setDefault(false);
                }
            }
        }
        return handled;
    }

private:
    OkKey okKey_;
};

QPushButton* makeButton(QWidget* parent, MultiSizeImage image, const QString& caption,
                        const char* name, QSize minSize) {
    auto* button =
        new QPushButton(Resources ? Resources->il_MultiSize(image) : QIcon(), caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setIconSize(kButtonIconSize);
    button->setMinimumSize(minSize);
    return button;
}

} // namespace

DialogButtons MakeDialogButtons(QWidget* parent, QSize minButtonSize, OkKey okKey) {
    DialogButtons buttons;
    buttons.row = new TButtonRow(parent, okKey);
    buttons.row->setObjectName(QStringLiteral("ButtonRow"));
    buttons.btn_Ok =
        makeButton(buttons.row, MultiSizeImage::Ok, QStringLiteral("Ok"), "btn_Ok", minButtonSize);
    buttons.btn_Cancel = makeButton(buttons.row, MultiSizeImage::Cancel, QStringLiteral("Cancel"),
                                    "btn_Cancel", minButtonSize);
    buttons.row->addButton(buttons.btn_Ok, QDialogButtonBox::AcceptRole);
    buttons.row->addButton(buttons.btn_Cancel, QDialogButtonBox::RejectRole);
    const bool enterPresses = okKey == OkKey::Enter;
    // Buttons inside a QDialog are auto-default unless told otherwise, so OkKey::None has to
    // switch this off on both; a focused button would otherwise take Enter.
    buttons.btn_Ok->setAutoDefault(enterPresses);
    buttons.btn_Ok->setDefault(enterPresses);
    // An auto-default button is the default while it has the focus: Enter on Cancel cancels.
    buttons.btn_Cancel->setAutoDefault(enterPresses);
    return buttons;
}

QFormLayout* MakeDialogForm(int labelGapPx, int rowGapPx) {
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(labelGapPx);
    form->setVerticalSpacing(rowGapPx);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// The label is created without a parent and gets one from the layout. As its buddy, the field
// receives the focus when a mnemonic in the caption is pressed.
QLabel* AddFormRow(QFormLayout& form, const QString& caption, QWidget* field,
                   const QString& labelName) {
    auto* label = new QLabel(caption);
    label->setObjectName(labelName);
    label->setBuddy(field);
    form.addRow(label, field);
    return label;
}

void OpenAtDesignedSize(QDialog& dialog, QSize designedSize) {
    // Applies the style and its fonts first, so that the size hint is measured with the final
    // ones.
    dialog.ensurePolished();
    // The larger value wins in each direction separately: a design of 400 x 300 with a hint of 450
    // x 250 opens at 450 x 300.
    const QSize size = designedSize.expandedTo(dialog.minimumSizeHint());
    dialog.setMinimumSize(size);
    dialog.resize(size);
}

ModalResult ExecModal(QDialog& dialog) {
    switch (dialog.exec()) {
    case static_cast<int>(ModalResult::Ok):
        return ModalResult::Ok;
    case static_cast<int>(ModalResult::Abort):
        return ModalResult::Abort;
    default:
        // QDialog's own rejected (0) and anything unknown is a cancel.
        return ModalResult::Cancel;
    }
}

void EndModal(QDialog& dialog, ModalResult result) {
    dialog.done(static_cast<int>(result));
}

} // namespace cartwell
