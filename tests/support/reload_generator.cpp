/*
 * Builds reload records from fixed word lists and a seeded Mersenne Twister. A single generator
 * runs through all records and fields in turn, so adding, removing or moving one draw changes
 * every random value after it. A shorter list with the same seed equals the start of a longer one.
 */
#include "support/reload_generator.h"

#include <array>
#include <random>
#include <string>

namespace cartwell::test {

namespace {

constexpr std::array kCalibers{
    ".223 Rem",     "5.56x45mm NATO", ".308 Win",    "6.5 Creedmoor",  ".30-06 Springfield",
    "9mm Luger",    ".45 ACP",        ".38 Special", ".357 Magnum",    "7mm Rem Mag",
    ".300 Win Mag", ".243 Win",       "6mm BR",      ".22-250 Rem",    "7.62x39mm",
    ".44 Magnum",   "10mm Auto",      ".40 S&W",     "6.5x55 Swedish", ".338 Lapua Mag"};
constexpr std::array kPowders{"Vihtavuori N140", "Vihtavuori N133",   "Hodgdon Varget",
                              "Hodgdon H4350",   "IMR 4064",          "Alliant Reloder 15",
                              "Winchester 231",  "Hodgdon Titegroup", "Accurate No. 5",
                              "Somchem S365",    "Hodgdon CFE 223",   "Alliant Unique"};
constexpr std::array kBullets{"Sierra MatchKing 168gr HPBT",
                              "Hornady ELD-M 140gr",
                              "Nosler Ballistic Tip 55gr",
                              "Berger VLD Hunting 168gr",
                              "Speer Gold Dot 124gr",
                              "Hornady XTP 158gr",
                              "FMJ 115gr",
                              "Lapua Scenar 155gr",
                              "Barnes TTSX 130gr",
                              "Lead RN 148gr"};
constexpr std::array kPrimers{"CCI 200",         "CCI 400", "Federal 210M", "Winchester WLR",
                              "Remington 7 1/2", "CCI 500", "Federal 205M", "Murom KVB-7"};
constexpr std::array kCases{"Lapua",   "Hornady", "Winchester", "Remington", "Starline",
                            "Federal", "PMP",     "Norma",      "Peterson",  "mixed brass"};
// The two names outside ASCII take more bytes than characters in UTF-8, which exercises text
// handling.
constexpr std::array kPeople{"andre", "beatrix", "carel", "deon",   "elsa",
                             "frik",  "gerrit",  "hanna", "Jürgen", "Zoë"};
// The repeated empty strings are weights: three entries of eleven, so roughly a quarter of the
// records have no note.
constexpr std::array kNotes{"",
                            "",
                            "",
                            "load development, ladder test step",
                            "accurate at 300 m, 0.6 MOA five-shot group",
                            "crimped lightly",
                            "new lot of powder, check velocity",
                            "for the club match on Saturday",
                            "pressure signs at top load",
                            "chrono: 2650 fps average, SD 9",
                            "remember to anneal cases"};

// The array must not be empty, since the remainder is taken by its size. Repeating an entry makes
// it more likely.
template <class Array> const char* pick(const Array& values, std::mt19937& random) {
    return values[random() % values.size()];
}

TTimeLog randomMoment(std::mt19937& random) {
    // The remainder is 0 to 10, which gives the years 2015 to 2025.
    const int year = 2015 + static_cast<int>(random() % 11);
    // The day stops at 28 so that it exists in every month. The braces fix the order of the draws
    // from left to right.
    return PartsToTimeLog({year, 1 + static_cast<int>(random() % 12),
                           1 + static_cast<int>(random() % 28), static_cast<int>(random() % 24),
                           static_cast<int>(random() % 60), static_cast<int>(random() % 60)});
}

} // namespace

TOrmReloadObjArray GenerateReloads(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    TOrmReloadObjArray reloads;
    reloads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto r = std::make_unique<TOrmReload>();
        // IDs run from 1 to count without gaps, so they are unique within one list but not between
        // two.
        r->ID = static_cast<TID>(i + 1);
        // Clears the low 17 bits of the moment, which CreatedOn below keeps.
        r->ReloadDate = randomMoment(random) & ~TTimeLog{0x1FFFF};
        r->Reloader = pick(kPeople, random);
        r->EndUser = pick(kPeople, random);
        r->Caliber = pick(kCalibers, random);
        r->Powder = pick(kPowders, random);
        // Draws 30000 to 729999, and the integer division then drops the last two digits: 45678
        // becomes 45600. The scaled value is thus always a multiple of 100.
        r->Grains =
            Currency::FromScaled(static_cast<std::int64_t>(30000 + random() % 700000) / 100 * 100);
        r->Bullet = pick(kBullets, random);
        r->Primer = pick(kPrimers, random);
        r->ShellCase = pick(kCases, random);
        // Gives texts from "2.100" to "3.999". Starting the second part at 100 keeps it at three
        // digits without padding.
        r->COL = std::to_string(2 + random() % 2) + "." + std::to_string(100 + random() % 900);
        // Ranges from 0 to 11, so zero occurs as well.
        r->ReloadNum = static_cast<std::int64_t>(random() % 12);
        // Gives texts from "100.0gr" to "399.9gr", with the unit as part of the value.
        r->AvgWeight =
            std::to_string(100 + random() % 300) + "." + std::to_string(random() % 10) + "gr";
        r->Quantity = static_cast<std::int64_t>(20 + random() % 200);
        r->Notes = pick(kNotes, random);
        r->CreatedOn = randomMoment(random);
        r->CreatedBy = pick(kPeople, random);
        // About one record in four gets an edit time later than its creation time; in the others
        // the two are equal.
        r->EditedOn = r->CreatedOn + (random() % 4 == 0 ? (TTimeLog{1} << 26) : 0);
        r->EditedBy = pick(kPeople, random);
        reloads.push_back(std::move(r));
    }
    return reloads;
}

} // namespace cartwell::test
