#pragma once

#include "core/config.h"

#include <memory>

#include <QColor>

namespace cartwell {

// Program-wide objects of the client, one each for the whole run.
extern std::unique_ptr<TConfig> Config;
// Set when the update check has started a new setup; the program then ends without signing in.
extern bool UpdateStarted;

// Row colours of the user list, chosen once by the main window from the light or dark palette.
extern QColor RoleColorAdministrator;
extern QColor RoleColorUser;
extern QColor RoleColorReader;
extern QColor RoleColorInactive;
// The four from the dark palette or the light one.
void SetRoleColours(bool aDark);

// Fills the regional separators of the core's text operations from the desktop's locale.
void ApplyRegionalSettings();

} // namespace cartwell
