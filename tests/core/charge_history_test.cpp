/*
 * Checks how a typed powder charge is judged against the charges already recorded for the same
 * combination of caliber, powder and bullet. ReviewCharge gathers the history of that combination
 * from a log, leaves out the record being edited and gives a verdict, with AboveMargin as the
 * comparison tested on its own at the limits of the number range. TConfirmedCharges then remembers
 * charges that were accepted, so that Covers can answer for them later. The helpers build records
 * from scaled integers, which keeps every comparison exact.
 */
#include "core/charge_history.h"

#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// Counts in ten-thousandths: 440000 is 44.00 and 1 is 0.0001, the smallest step there is.
Currency grains(std::int64_t scaled) {
    return Currency::FromScaled(scaled);
}

// The log uses IDs from 1 upwards; typed records that stand for a new entry get ID 0.
TOrmReload load(TID id, const char* caliber, const char* powder, const char* bullet,
                std::int64_t scaledGrains) {
    TOrmReload reload;
    reload.ID = id;
    reload.Caliber = caliber;
    reload.Powder = powder;
    reload.Bullet = bullet;
    reload.Grains = grains(scaledGrains);
    return reload;
}

// .308 Win / Varget / SMK 168gr four times, 44.00 the highest, once stored with blanks and in
// other letter case; two other combinations far above it, which must not count.
TOrmReloadObjArray logOf308() {
    // Records 1, 2, 3 and 6 form the combination. Record 4 differs from it only in the powder and
    // record 5 only in the caliber, so a match on fewer than all three fields would lift the
    // highest charge to 80.00 or 90.00.
    TOrmReloadObjArray log;
    log.push_back(std::make_unique<TOrmReload>(load(1, ".308 Win", "Varget", "SMK 168gr", 430000)));
    log.push_back(std::make_unique<TOrmReload>(load(2, ".308 Win", "Varget", "SMK 168gr", 440000)));
    log.push_back(std::make_unique<TOrmReload>(load(3, ".308 Win", "Varget", "SMK 168gr", 430000)));
    log.push_back(std::make_unique<TOrmReload>(load(4, ".308 Win", "H4350", "SMK 168gr", 800000)));
    log.push_back(std::make_unique<TOrmReload>(load(5, ".223 Rem", "Varget", "SMK 168gr", 900000)));
    log.push_back(
        std::make_unique<TOrmReload>(load(6, " .308 WIN", "varget\t", "SMK 168gr", 420000)));
    return log;
}

// Blanks around a field and letter case do not matter, but blanks inside it do, and an empty
// bullet is a value of its own. A charge of zero or less is Usual whatever the history. An edited
// record saved with its old charge is Usual too, even when it is the only batch; once its charge
// changes from 80.00 to 81.00, no other batch is left to compare with and it counts as a new
// combination.
TEST(ChargeHistoryTest, VerdictByChargeAndCombination) {
    struct Case {
        const char* name;
        TOrmReload typed;
        // ID of the stored record being edited, which must not count as its own history; 0 when
        // nothing is edited.
        TID editedID;
        ChargeVerdict verdict;
        std::int64_t batches; // of the combination's history
    };
    // 5 % above 44.00 is 46.20.
    const Case cases[] = {
        {"within", load(0, ".308 Win", "Varget", "SMK 168gr", 450000), 0, ChargeVerdict::Usual, 4},
        {"atTheMargin", load(0, ".308 Win", "Varget", "SMK 168gr", 462000), 0, ChargeVerdict::Usual,
         3},
        {"justAbove", load(0, ".308 Win", "Varget", "SMK 168gr", 462001), 0,
         ChargeVerdict::AboveRecorded, 4},
        {"wellAbove", load(0, ".308 Win", "Varget", "SMK 168gr", 500000), 0,
         ChargeVerdict::AboveRecorded, 4},
        {"below", load(0, ".308 Win", "Varget", "SMK 168gr", 100000), 0, ChargeVerdict::Usual, 4},
        {"caseAndBlanks", load(0, "  .308 WIN\t", "varget ", " smk 168GR", 500000), 0,
         ChargeVerdict::AboveRecorded, 4},
        {"innerBlanksDiffer", load(0, ".308  Win", "Varget", "SMK 168gr", 450000), 0,
         ChargeVerdict::NewCombination, 0},
        {"otherBullet", load(0, ".308 Win", "Varget", "Berger 168gr", 450000), 0,
         ChargeVerdict::NewCombination, 0},
        {"emptyBulletIsItsOwn", load(0, ".308 Win", "Varget", "", 450000), 0,
         ChargeVerdict::NewCombination, 0},
        {"noChargeNeverAsks", load(0, "7mm-08", "Varget", "SMK 168gr", 0), 0, ChargeVerdict::Usual,
         0},
        {"negativeNeverAsks", load(0, ".308 Win", "Varget", "SMK 168gr", -500000), 0,
         ChargeVerdict::Usual, 0},
        // Without the edited 44.00 the highest is 43.00 (45.15 at the margin).
        {"editedLeftOut", load(2, ".308 Win", "Varget", "SMK 168gr", 452000), 2,
         ChargeVerdict::AboveRecorded, 3},
        {"editedKeptAsStored", load(4, ".308 Win", "H4350", "SMK 168gr", 800000), 4,
         ChargeVerdict::Usual, 0},
        {"editedOnlyBatchChanged", load(4, ".308 Win", "H4350", "SMK 168gr", 810000), 4,
         ChargeVerdict::NewCombination, 0},
        {"editedMovedToAnother", load(4, ".308 Win", "Varget", "SMK 168gr", 800000), 4,
         ChargeVerdict::AboveRecorded, 4},
    };
    const TOrmReloadObjArray log = logOf308();
    for (const Case& c : cases) {
        // The last argument is the margin in percent.
        const TChargeReview review = ReviewCharge(log, c.typed, c.editedID, 5);
        EXPECT_EQ(review.Verdict, c.verdict) << c.name;
        // The history is compared only where the verdict is something other than Usual.
        if (c.verdict != ChargeVerdict::Usual) {
            EXPECT_EQ(review.History.Batches, c.batches) << c.name;
        }
    }
}

// The typed 90.00 must not enter the history itself: the highest stays 44.00 over four batches.
// With record 2 left out, the two batches of 43.00 lead and three remain.
TEST(ChargeHistoryTest, HistoryGivesTheHighestChargeLeavingTheEditedRecordOut) {
    const TOrmReloadObjArray log = logOf308();
    const TOrmReload typed = load(0, ".308 win", "VARGET", "SMK 168gr", 900000);
    const TChargeReview all = ReviewCharge(log, typed, 0, 5);
    EXPECT_EQ(all.History.MaxGrains, grains(440000));
    EXPECT_EQ(all.History.Batches, 4);
    const TChargeReview withoutSecond = ReviewCharge(log, typed, 2, 5);
    EXPECT_EQ(withoutSecond.History.MaxGrains, grains(430000));
    EXPECT_EQ(withoutSecond.History.Batches, 3);
}

// A search for the highest that started from 0 would report 0 here instead of -1.00. Against a
// highest charge of zero or less, any positive charge is above the record.
TEST(ChargeHistoryTest, HighestOfNegativeAndZeroCharges) {
    TOrmReloadObjArray log;
    log.push_back(std::make_unique<TOrmReload>(load(1, "9mm", "N340", "FMJ", -20000)));
    log.push_back(std::make_unique<TOrmReload>(load(2, "9mm", "N340", "FMJ", -10000)));
    const TChargeReview review = ReviewCharge(log, load(0, "9mm", "N340", "FMJ", 10000), 0, 5);
    EXPECT_EQ(review.History.MaxGrains, grains(-10000));
    EXPECT_EQ(review.Verdict, ChargeVerdict::AboveRecorded);

    log.push_back(std::make_unique<TOrmReload>(load(3, "9mm", "N340", "FMJ", 0)));
    // The highest is now 0, and 5 % of nothing adds nothing, so even 0.0001 is above it.
    EXPECT_EQ(ReviewCharge(log, load(0, "9mm", "N340", "FMJ", 1), 0, 5).Verdict,
              ChargeVerdict::AboveRecorded)
        << "batches without a charge still say none above 0 was loaded";
}

// Multiplying before comparing avoids rounding: 21 against 20 at 5 % compares 2100 with 20 * 105 =
// 2100, which is not above, while 22 gives 2200 and is.
TEST(ChargeHistoryTest, MarginIsExactAtEveryScale) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t charge;
        std::int64_t highest;
        std::int32_t margin;
        bool above;
    };
    // The rows with kMax would overflow 64 bits if simply multiplied. kMax is odd, so twice kMax /
    // 2 is one less than kMax and the charge is above; twice kMax / 2 + 1 is one more than kMax,
    // and it is not.
    const Case cases[] = {
        {462000, 440000, 5, false},
        {462001, 440000, 5, true},
        {1, 1, 5, false},   // 0.0001 gr is 0 % above itself
        {2, 1, 99, true},   // 100 % above is more than 99 %
        {2, 1, 100, false}, // and exactly at 100 %
        {21, 20, 5, false}, // 0.0021 is exactly 5 % above 0.0020
        {22, 20, 5, true},
        {440001, 440000, 0, true}, // no margin: anything above the highest
        {440000, 440000, 0, false},
        {440001, 440000, -5, true}, // a negative margin counts as none
        {kMax, kMax, 5, false},     // the ceiling beyond the range: nothing is above it
        {kMax, kMax / 2, 100, true},
        {kMax, kMax / 2 + 1, 100, false},
        {kMax, 1, std::numeric_limits<std::int32_t>::max(), true},
        {1, -kMax, std::numeric_limits<std::int32_t>::max(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AboveMargin(grains(c.charge), grains(c.highest), c.margin), c.above)
            << c.charge << " against " << c.highest << " at " << c.margin << " %";
    }
}

// An empty set covers nothing. Once 47.00 is confirmed, 46.50 of the same combination is covered,
// 47.0001 is not, and another bullet is not covered even at a lower charge. Blanks and letter case
// are ignored as in ReviewCharge.
TEST(ChargeHistoryTest, ConfirmedChargeCoversItselfAndLowerOfItsCombination) {
    TConfirmedCharges confirmed;
    EXPECT_FALSE(confirmed.Covers(load(0, ".308 Win", "Varget", "SMK 168gr", 470000)));
    confirmed.Add(load(0, ".308 Win", "Varget", "SMK 168gr", 470000));
    EXPECT_TRUE(confirmed.Covers(load(0, ".308 Win", "Varget", "SMK 168gr", 470000)));
    EXPECT_TRUE(confirmed.Covers(load(0, " .308 win", "VARGET", "SMK 168gr ", 465000)));
    EXPECT_FALSE(confirmed.Covers(load(0, ".308 Win", "Varget", "SMK 168gr", 470001)));
    EXPECT_FALSE(confirmed.Covers(load(0, ".308 Win", "Varget", "Berger 168gr", 460000)));
}

} // namespace
} // namespace cartwell
