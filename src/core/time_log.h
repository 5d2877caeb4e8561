#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cartwell {

// Packed date and time: bits 0-5 seconds, 6-11 minutes, 12-16 hours, 17-21 day-1, 22-25 month-1,
// 26 and up the year. 0 means no date.
using TTimeLog = std::int64_t;
// Set by the server's storage on first store / on every store; the client only carries them.
using TCreateTime = TTimeLog;
using TModTime = TTimeLog;

struct DateTimeParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

// The zero date, 1899-12-30 00:00:00, stands for "no date" and for impossible dates.
inline constexpr DateTimeParts kZeroDate{};

DateTimeParts TimeLogToParts(TTimeLog value);
TTimeLog PartsToTimeLog(const DateTimeParts& parts);
TTimeLog TimeLogNowUtc();

// "yyyy-mm-dd hh:nn:ss" with the given time separator.
std::string TimeLogToDateTimeText(TTimeLog value, std::string_view timeSeparator);
// "yyyy-mm-dd".
std::string TimeLogToDateText(TTimeLog value);
// The same texts appended to out, for building long texts without temporaries.
void AppendDateTimeText(std::string& out, TTimeLog value, std::string_view timeSeparator);
void AppendDateText(std::string& out, TTimeLog value);

} // namespace cartwell
