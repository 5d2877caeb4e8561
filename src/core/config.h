#pragma once

#include "currency.h"
#include "orm.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cartwell {

// Set by CreateFolders; both end with a path delimiter. Empty while the profile folder is
// unknown.
extern RawUtf8 CacheFolder;
extern RawUtf8 SettingsFolder;

// Builds CacheFolder, then SettingsFolder, and creates each (with missing parents) when it does
// not exist; the two folders themselves are owner-only. A failure to create is ignored.
void CreateFolders();

inline constexpr std::int32_t kDefaultChargeMarginPercent = 5;

// The client's local settings, kept in the JSON file Location + FileName.
class TConfig {
public:
    TConfig(RawUtf8 ALocation, RawUtf8 AFileName);

    // An empty AFileName means Location + FileName. A missing, unreadable or malformed file
    // keeps every property the reader had not reached; nothing is reported.
    void Load(std::string_view AFileName = {}) noexcept;
    // Replaces the file in one step, owner-only; false (and the old file intact) on failure.
    // An old file that is not a whole settings object is first kept as file + ".damaged".
    bool Save(std::string_view AFileName = {}) const noexcept;
    // The exact bytes Save writes.
    std::string ToJson() const;

    // A list's saved layout bytes (the list machinery reads them), in Location + AName + ".dat".
    std::string LayoutFileName(std::string_view AName) const;
    std::optional<std::string> LoadLayout(std::string_view AName) const noexcept;
    bool SaveLayout(std::string_view AName, std::string_view bytes) const noexcept;
    // Whether a save of the settings or of a layout has failed since the object was made, so
    // that the program can say so at exit instead of losing a setting unseen.
    bool SaveFailed() const noexcept { return FSaveFailed; }

    RawUtf8 LastUser;
    RawUtf8 Server;
    RawUtf8 Port;
    RawUtf8 Location;
    RawUtf8 FileName;
    Currency VAT;
    std::int32_t StockDocWidth = 0;
    // How far above the highest charge recorded for its combination a typed charge may go
    // before the reload editor asks; below 0 counts as 0.
    std::int32_t ChargeMarginPercent = kDefaultChargeMarginPercent;
    // Never shown, logged or printed; only ever sent hashed.
    RawUtf8 InitialUserPassword;

private:
    bool noteSave(bool saved) const noexcept;
    std::string settingsFileName(std::string_view AFileName) const;

    mutable bool FSaveFailed = false;
};

} // namespace cartwell
