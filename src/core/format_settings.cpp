/*
 * Keeps one shared settings object, built on first use and returned by reference.
 */
#include "format_settings.h"

namespace cartwell {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

} // namespace cartwell
