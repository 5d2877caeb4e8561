#pragma once

namespace cartwell {

// On Linux the program maps libcurl and libcrypto only when it first needs them (a dozen
// libraries that cost start-up more than the whole login window); this maps them in the
// background beforehand, so the first remote call does not wait for them. Elsewhere it does
// nothing.
void PreloadRemoteLibraries();

} // namespace cartwell
