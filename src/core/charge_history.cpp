#include "charge_history.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace cartwell {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// floor(highest * factor / 100) for a factor of 100 or more; nothing when it does not fit.
std::optional<std::int64_t> marginCeiling(std::int64_t highest, std::int64_t factor) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // highest = 100 q + r, so highest * factor / 100 = q * factor + r * factor / 100, and the
    // second part is small (|r| < 100).
    const std::int64_t q = highest / 100;
    const std::int64_t r = highest % 100;
    if (q > kMax / factor || q < -(kMax / factor)) {
        return std::nullopt;
    }
    const std::int64_t whole = q * factor;
    const std::int64_t part = r * factor;
    const std::int64_t partFloor = part / 100 - (part % 100 < 0 ? 1 : 0);
    if ((partFloor > 0 && whole > kMax - partFloor) ||
        (partFloor < 0 && whole < kMin - partFloor)) {
        return std::nullopt;
    }
    return whole + partFloor;
}

// `a` already trimmed. Lengths decide most records without reading their bytes (blanks only
// make a text longer), and the byte-equal case comes first, as most matches are spelled alike.
bool sameTrimmed(std::string_view a, std::string_view b) {
    if (b.size() < a.size()) {
        return false;
    }
    if (b.size() > a.size()) {
        b = trimmed(b);
        if (b.size() != a.size()) {
            return false;
        }
    }
    if (a == b) {
        return true;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The typed combination trimmed once, for a pass over many records.
class ComboMatcher {
public:
    explicit ComboMatcher(const TOrmReload& typed)
        : caliber_(trimmed(typed.Caliber)), powder_(trimmed(typed.Powder)),
          bullet_(trimmed(typed.Bullet)) {}

    bool matches(const TOrmReload& reload) const {
        return sameTrimmed(caliber_, reload.Caliber) && sameTrimmed(powder_, reload.Powder) &&
               sameTrimmed(bullet_, reload.Bullet);
    }

private:
    std::string_view caliber_;
    std::string_view powder_;
    std::string_view bullet_;
};

} // namespace

bool SameComboText(std::string_view a, std::string_view b) {
    return sameTrimmed(trimmed(a), b);
}

bool SameCombination(const TOrmReload& a, const TOrmReload& b) {
    return SameComboText(a.Caliber, b.Caliber) && SameComboText(a.Powder, b.Powder) &&
           SameComboText(a.Bullet, b.Bullet);
}

bool AboveMargin(Currency charge, Currency highest, std::int32_t marginPercent) {
    const std::int64_t factor = 100 + std::int64_t{marginPercent < 0 ? 0 : marginPercent};
    // charge * 100 > highest * factor exactly when charge > floor(highest * factor / 100).
    const std::optional<std::int64_t> ceiling = marginCeiling(highest.scaled, factor);
    if (!ceiling) {
        // The ceiling lies beyond the range: below every charge for a negative highest, above
        // every charge otherwise.
        return highest.scaled < 0;
    }
    return charge.scaled > *ceiling;
}

TChargeReview ReviewCharge(const TOrmReloadObjArray& reloads, const TOrmReload& typed,
                           TID aEditedID, std::int32_t marginPercent) {
    TChargeReview review;
    if (typed.Grains.scaled <= 0) {
        return review;
    }
    const TOrmReload* edited = nullptr;
    TChargeHistory& history = review.History;
    const ComboMatcher sameCombination(typed);
    for (const auto& reload : reloads) {
        if (aEditedID != 0 && reload->ID == aEditedID) {
            edited = reload.get();
        } else if (sameCombination.matches(*reload)) {
            history.MaxGrains =
                history.Batches == 0 ? reload->Grains : std::max(history.MaxGrains, reload->Grains);
            ++history.Batches;
        }
    }
    if (edited != nullptr && edited->Grains == typed.Grains && SameCombination(*edited, typed)) {
        return review;
    }
    if (history.Batches == 0) {
        review.Verdict = ChargeVerdict::NewCombination;
    } else if (AboveMargin(typed.Grains, history.MaxGrains, marginPercent)) {
        review.Verdict = ChargeVerdict::AboveRecorded;
    }
    return review;
}

bool TConfirmedCharges::Covers(const TOrmReload& typed) const {
    for (const Entry& entry : FEntries) {
        if (SameComboText(entry.Caliber, typed.Caliber) &&
            SameComboText(entry.Powder, typed.Powder) &&
            SameComboText(entry.Bullet, typed.Bullet) && typed.Grains <= entry.Grains) {
            return true;
        }
    }
    return false;
}

void TConfirmedCharges::Add(const TOrmReload& typed) {
    FEntries.push_back({typed.Caliber, typed.Powder, typed.Bullet, typed.Grains});
}

} // namespace cartwell
