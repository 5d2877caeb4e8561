#pragma once

#include <QLineEdit>

namespace cartwell {

// What the amount and integer edits share: typed characters are filtered as they come, and
// text that is not a number is refused when the user leaves the field.
class TNumericEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TNumericEdit(QWidget* parent = nullptr);

    // Takes the text as the value and shows it formatted; otherwise tells the user, puts the
    // focus back here and returns false.
    bool CheckValue();

protected:
    // The text a typed character stands for (empty: refused); `untouched` is the text that
    // stays when the selection is replaced.
    virtual QString typedText(const QString& typed, const QString& untouched) const = 0;
    // Stores the value the text stands for; false when it is not a number.
    virtual bool readText(const QString& text) = 0;
    // The value as shown while the user edits it, or while the field is left.
    virtual QString valueText(bool editing) const = 0;

    void showValue();

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool refusing_ = false;
};

} // namespace cartwell
