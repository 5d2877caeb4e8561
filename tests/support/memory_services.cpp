/*
 * Keeps users, log entries and reloads in memory and answers the service calls from them. The
 * calls hand records over as copies, so a caller that edits a returned record changes nothing in
 * the store until it calls an update. Creating takes the next ID from a counter and stamps the
 * times, while lookups and deletions by ID go through the shared templates below. A refusal is
 * told by false or 0, not by an exception.
 */
#include "support/memory_services.h"

#include "core/time_log.h"

#include <algorithm>
#include <set>

namespace cartwell::test {

namespace {

// The lists hold unique_ptrs and cannot be copied as such, so each record is cloned into a new
// allocation.
template <class R> TOrmObjArray<R> copyOf(const TOrmObjArray<R>& records) {
    TOrmObjArray<R> copy;
    copy.reserve(records.size());
    for (const auto& record : records) {
        copy.push_back(std::make_unique<R>(*record));
    }
    return copy;
}

// The list keeps ownership of the record returned. The pointer survives growth of the list, since
// records are allocated one by one, but not the erasure of its record. Null when no record has the
// ID.
template <class R> R* findIn(TOrmObjArray<R>& records, TID id) {
    for (auto& record : records) {
        if (record->ID == id) {
            return record.get();
        }
    }
    return nullptr;
}

template <class R> bool eraseFrom(TOrmObjArray<R>& records, TID id) {
    return std::erase_if(records, [&](const auto& record) { return record->ID == id; }) > 0;
}

} // namespace

TOrmUser* MemoryUserService::find(TID id) {
    return findIn(users, id);
}

// An empty result is still a success, unlike in ListTechs.
bool MemoryUserService::ListUsers(bool aActiveOnly, TOrmUserObjArray& Data) {
    Data.clear();
    for (const auto& user : users) {
        if (!aActiveOnly || user->IsActive) {
            Data.push_back(std::make_unique<TOrmUser>(*user));
        }
    }
    return true;
}

// The ID and times are written into the caller's record before it is copied, so both sides agree
// afterwards. A refused user takes no ID from the counter.
std::int64_t MemoryUserService::CreateUser(TOrmUser& Data) {
    if (Data.UserName.empty()) {
        return 0;
    }
    Data.ID = nextID_++;
    Data.CreatedOn = Data.EditedOn = TimeLogNowUtc();
    users.push_back(std::make_unique<TOrmUser>(Data));
    return Data.ID;
}

bool MemoryUserService::ReadUser(std::int64_t aID, TOrmUser& Data) {
    const TOrmUser* user = find(aID);
    if (user == nullptr) {
        return false;
    }
    Data = *user;
    return true;
}

bool MemoryUserService::UpdateUser(TOrmUser& Data) {
    TOrmUser* user = find(Data.ID);
    if (user == nullptr) {
        return false;
    }
    // Must come before the whole record is overwritten, or the stored creation time would be lost.
    // The caller's record gets the kept value too.
    Data.CreatedOn = user->CreatedOn;
    Data.EditedOn = TimeLogNowUtc();
    *user = Data;
    return true;
}

bool MemoryUserService::DeleteUser(std::int64_t aID) {
    return eraseFrom(users, aID);
}

// Names come in list order, with inactive users included and duplicates kept. False means that
// there are no users.
bool MemoryUserService::ListTechs(TRawUtf8DynArray& Data) {
    Data.clear();
    for (const auto& user : users) {
        Data.push_back(user->UserName);
    }
    return !Data.empty();
}

bool MemoryUserService::ChangePassword(TID UserID, const RawUtf8& NewPass) {
    TOrmUser* user = find(UserID);
    if (user == nullptr || NewPass.empty()) {
        return false;
    }
    user->UserPass = NewPass;
    return true;
}

// An inactive user is refused just like a wrong name or password, and Data is left untouched then.
bool MemoryUserService::GetUser(const RawUtf8& UserName, const RawUtf8& UserPass, TOrmUser& Data) {
    for (const auto& user : users) {
        if (user->IsActive && user->UserName == UserName && user->UserPass == UserPass) {
            Data = *user;
            return true;
        }
    }
    return false;
}

bool MemoryUserLogsService::ListUserLogs(std::int64_t aLimit, TOrmUserLogsObjArray& Data) {
    Data.clear();
    // Walks backwards from the newest entry: of three entries, a limit of 2 gives the third and
    // then the second. A limit of 0 or less gives an empty list and still succeeds.
    for (auto it = entries.rbegin(); it != entries.rend() && std::ssize(Data) < aLimit; ++it) {
        Data.push_back(std::make_unique<TOrmUserLogs>(**it));
    }
    return true;
}

std::int64_t MemoryUserLogsService::CreateEntry(TOrmUserLogs& Data) {
    if (Data.UserName.empty()) {
        return 0;
    }
    Data.ID = nextID_++;
    Data.CreatedOn = TimeLogNowUtc();
    entries.push_back(std::make_unique<TOrmUserLogs>(Data));
    return Data.ID;
}

bool MemoryUserLogsService::DeleteUserLogs(const TIDDynArray& aIDArray) {
    bool all = true;
    for (const TID id : aIDArray) {
        // eraseFrom stands left of && so that it runs for every ID, even after a miss. With
        // entries 1 and 2, the IDs {9, 1} still remove entry 1, and the result is false.
        all = eraseFrom(entries, id) && all;
    }
    return all;
}

// Replaces the whole list but only ever raises the counter: after loading IDs 3 and 7 into a new
// service, the next reload created gets 8.
void MemoryReloadService::load(TOrmReloadObjArray records) {
    reloads = std::move(records);
    for (const auto& reload : reloads) {
        nextID_ = std::max(nextID_, reload->ID + 1);
    }
}

TOrmReload* MemoryReloadService::find(TID id) {
    return findIn(reloads, id);
}

bool MemoryReloadService::ListReloads(TOrmReloadObjArray& Data) {
    Data = copyOf(reloads);
    return true;
}

// An ID in Data is ignored. Data is const, so the caller learns the new one from the return value
// alone.
std::int64_t MemoryReloadService::CreateReload(const TOrmReload& Data) {
    if (Data.Caliber.empty()) {
        return 0;
    }
    auto stored = std::make_unique<TOrmReload>(Data);
    stored->ID = nextID_++;
    stored->CreatedOn = stored->EditedOn = TimeLogNowUtc();
    reloads.push_back(std::move(stored));
    return reloads.back()->ID;
}

bool MemoryReloadService::ReadReload(std::int64_t aID, TOrmReload& Data) {
    const TOrmReload* reload = find(aID);
    if (reload == nullptr) {
        return false;
    }
    Data = *reload;
    return true;
}

bool MemoryReloadService::UpdateReload(const TOrmReload& Data) {
    TOrmReload* reload = find(Data.ID);
    if (reload == nullptr) {
        return false;
    }
    // Saved first because the assignment replaces every field, the creation time included.
    const TCreateTime createdOn = reload->CreatedOn;
    *reload = Data;
    reload->CreatedOn = createdOn;
    reload->EditedOn = TimeLogNowUtc();
    return true;
}

bool MemoryReloadService::DeleteReload(const TOrmReload& Data) {
    return eraseFrom(reloads, Data.ID);
}

// The member pointer picks the column. The set drops repeats and sorts: "9mm", "", "6mm", "9mm"
// gives "6mm", "9mm". False when no reload has a text in that field.
bool MemoryReloadService::distinct(TOrmReload::Text TOrmReload::*field,
                                   TRawUtf8DynArray& Data) const {
    std::set<RawUtf8> values;
    for (const auto& reload : reloads) {
        if (!((*reload).*field).empty()) {
            values.insert((*reload).*field);
        }
    }
    Data.assign(values.begin(), values.end());
    return !Data.empty();
}

bool MemoryReloadService::FetchReloaders(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::Reloader, Data);
}
bool MemoryReloadService::FetchUsers(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::EndUser, Data);
}
bool MemoryReloadService::FetchCalibers(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::Caliber, Data);
}
bool MemoryReloadService::FetchPowders(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::Powder, Data);
}
bool MemoryReloadService::FetchBullets(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::Bullet, Data);
}
bool MemoryReloadService::FetchPrimers(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::Primer, Data);
}
bool MemoryReloadService::FetchCases(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::ShellCase, Data);
}
bool MemoryReloadService::FetchCOLs(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::COL, Data);
}
// The weights are texts, so they come sorted as text and not by number.
bool MemoryReloadService::FetchWeights(TRawUtf8DynArray& Data) {
    return distinct(&TOrmReload::AvgWeight, Data);
}

} // namespace cartwell::test
