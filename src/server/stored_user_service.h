/*
 * Declares the user account service over a shared Storage, which it refers to but does not own, so
 * the Storage must outlive it.
 */
#pragma once

#include "core/service_interfaces.h"
#include "server/storage.h"

namespace cartwell::server {

class StoredUserService : public IUserService {
public:
    explicit StoredUserService(Storage& storage) : storage_(storage) {}

    bool ListUsers(bool aActiveOnly, TOrmUserObjArray& Data) override;
    // Returns the new ID, or 0 when refused; on success Data is overwritten with the stored row.
    std::int64_t CreateUser(TOrmUser& Data) override;
    bool ReadUser(std::int64_t aID, TOrmUser& Data) override;
    bool UpdateUser(TOrmUser& Data) override;
    bool DeleteUser(std::int64_t aID) override;
    // The user names of the active accounts, sorted byte-wise.
    bool ListTechs(TRawUtf8DynArray& Data) override;
    bool ChangePassword(TID UserID, const RawUtf8& NewPass) override;
    bool GetUser(const RawUtf8& UserName, const RawUtf8& UserPass, TOrmUser& Data) override;

private:
    Storage& storage_;
};

} // namespace cartwell::server
