#pragma once

#include "core/orm_reload.h"

#include <cstdint>

class QWidget;

namespace cartwell {

struct TReloadPageHooks;

// The editor's check of a charge against the highest recorded for its combination.
void InstallChargeCheck(const TReloadPageHooks& aHooks);

// The check itself, with `history` as the log: true to save. A charge more than the margin
// (Config's ChargeMarginPercent) above the highest recorded for its caliber, powder and bullet,
// or one of a combination never loaded, is saved only when the user says Yes; No leaves the
// focus on the dialog's Grains. A charge confirmed once in `dialog` is not asked about again.
bool ConfirmCharge(QWidget* dialog, const TOrmReloadObjArray& history, const TOrmReload& typed,
                   std::int64_t editedID);

} // namespace cartwell
