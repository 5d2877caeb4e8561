/*
 * Compares the charge of a reload about to be saved with the recorded batches and asks the user
 * before an unusual one goes through. InstallChargeCheck hands the editor a callback, which passes
 * the page's current reloads to ConfirmCharge. A usual charge passes silently; otherwise the
 * answer is looked up among the charges already confirmed in that dialog, and only then is the
 * question shown. Confirmations hang on the dialog as a child object, so they end with it.
 */
#include "client/chargecheck/charge_check.h"

#include "client/common/client_globals.h"
#include "client/common/messages.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "client/reloads/reload_form.h"
#include "client/reloads/reload_page_hooks.h"
#include "core/charge_history.h"
#include "core/config.h"
#include "core/format_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace cartwell {

namespace {

// The confirmations of one editor session live and die with its dialog.
class TSessionCharges final : public QObject {
public:
    explicit TSessionCharges(QObject* dialog) : QObject(dialog) {
        // The name is the key by which confirmedIn finds this object again; both places must spell
        // it alike.
        setObjectName(QStringLiteral("ChargeConfirmations"));
    }
    TConfirmedCharges Confirmed;
};

TConfirmedCharges& confirmedIn(QWidget* dialog) {
    // The class has no meta-object of its own, so the search is for a plain QObject by name and
    // the cast narrows it. The first call for a dialog finds nothing and creates the object, which
    // the dialog then owns.
    auto* session = dynamic_cast<TSessionCharges*>(dialog->findChild<QObject*>(
        QStringLiteral("ChargeConfirmations"), Qt::FindDirectChildrenOnly));
    if (session == nullptr) {
        session = new TSessionCharges(dialog);
    }
    return session->Confirmed;
}

std::int32_t marginPercent() {
    // Falls back to the default while no configuration is loaded.
    return Config ? Config->ChargeMarginPercent : kDefaultChargeMarginPercent;
}

QString comboPart(const RawUtf8& text) {
    const QString part = QString::fromStdString(text).trimmed();
    return part.isEmpty() ? QStringLiteral("(none)") : part;
}

QString combination(const TOrmReload& typed) {
    return comboPart(typed.Caliber) + QStringLiteral(" / ") + comboPart(typed.Powder) +
           QStringLiteral(" / ") + comboPart(typed.Bullet);
}

// Exact, with at least the editor's two decimals: a stored 44.125 must not read as 44.13.
QString grainsText(Currency grains) {
    return QString::fromStdString(
        CurrencyToPaddedText(grains, 2, FormatSettings().DecimalSeparator));
}

QString questionText(const TOrmReload& typed, const TChargeReview& review) {
    // A usual verdict never gets here, so whatever is not a new combination has a recorded maximum
    // to show.
    const QString first =
        review.Verdict == ChargeVerdict::NewCombination
            ? QStringLiteral("No batch of %1 is recorded yet.").arg(combination(typed))
            : QStringLiteral("Highest recorded for %1: %2 gr in %3 %4.")
                  .arg(combination(typed), grainsText(review.History.MaxGrains))
                  .arg(review.History.Batches)
                  .arg(review.History.Batches == 1 ? QStringLiteral("batch")
                                                   : QStringLiteral("batches"));
    return first + QStringLiteral("\nSave anyway?");
}

} // namespace

bool ConfirmCharge(QWidget* dialog, const TOrmReloadObjArray& history, const TOrmReload& typed,
                   std::int64_t editedID) {
    const TChargeReview review = ReviewCharge(history, typed, editedID, marginPercent());
    if (review.Verdict == ChargeVerdict::Usual) {
        return true;
    }
    TConfirmedCharges& confirmed = confirmedIn(dialog);
    if (confirmed.Covers(typed)) {
        return true;
    }
    if (TMessages::Confirm(dialog, QStringLiteral("Check Charge"), questionText(typed, review))) {
        // Only a yes is remembered; after a no, the same charge is asked about again at the next
        // save.
        confirmed.Add(typed);
        return true;
    }
    if (auto* grains = dialog->findChild<QWidget*>(QStringLiteral("jce_Grains"))) {
        grains->setFocus(Qt::OtherFocusReason);
    }
    return false;
}

void InstallChargeCheck(const TReloadPageHooks& aHooks) {
    // The editor's check outlives a page that is closed; without its page it checks nothing.
    QPointer<TReloadForm> page(&aHooks.Page);
    TReload_AddEditDelete::SetSaveCheck(
        [page](QWidget* dialog, const TOrmReload& typed, std::int64_t editedID) {
            // The callback holds a guarded pointer that turns null when the page is destroyed, and
            // the save is then allowed. The reloads are fetched at each save, not when the check
            // is installed.
            return page.isNull() || ConfirmCharge(dialog, page->Reloads(), typed, editedID);
        });
}

} // namespace cartwell
