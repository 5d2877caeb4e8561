#pragma once

#include "currency.h"
#include "orm_reload.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace cartwell {

// What the log holds for one caliber, powder and bullet: its highest charge and how many
// batches it has. No batches: the combination was never loaded.
struct TChargeHistory {
    Currency MaxGrains;
    std::int64_t Batches = 0;
};

// Texts of a combination match when equal after trimming blanks at both ends and folding ASCII
// letter case; inner blanks and every other byte must be the same.
bool SameComboText(std::string_view a, std::string_view b);
bool SameCombination(const TOrmReload& a, const TOrmReload& b);

// Whether `charge` is more than marginPercent above `highest`, exactly (a charge right at the
// margin is not above it). A negative margin counts as none.
bool AboveMargin(Currency charge, Currency highest, std::int32_t marginPercent);

enum class ChargeVerdict {
    Usual,          // within the margin, no charge typed, or the edited record left as stored
    AboveRecorded,  // more than the margin above the highest of its combination
    NewCombination, // no other batch of its combination
};

struct TChargeReview {
    ChargeVerdict Verdict = ChargeVerdict::Usual;
    TChargeHistory History;
};

// Looks at `typed` against the history of its combination in `reloads`, the record aEditedID
// (0 for none) left out of it. A charge of 0 or less is no charge and never needs a look; nor
// does an edit that keeps the stored combination and charge, which the log holds already.
// One pass over the records for the typed combination alone: Ok must stay instant on a log of
// a million batches, and no other combination is ever asked for.
TChargeReview ReviewCharge(const TOrmReloadObjArray& reloads, const TOrmReload& typed,
                           TID aEditedID, std::int32_t marginPercent);

// The charges a user confirmed in one editor session: a confirmed charge covers itself and any
// lower charge of the same combination, so a second Ok (after a refused save) does not ask again
// while a higher charge still does.
class TConfirmedCharges {
public:
    bool Covers(const TOrmReload& typed) const;
    void Add(const TOrmReload& typed);

private:
    struct Entry {
        RawUtf8 Caliber;
        RawUtf8 Powder;
        RawUtf8 Bullet;
        Currency Grains;
    };
    std::vector<Entry> FEntries;
};

} // namespace cartwell
