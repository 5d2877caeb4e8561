/*
 * Converts between the packed 64-bit date and time, its separate parts and its text form. Reading
 * checks the date and the time of day independently, so a bad half falls back to its default while
 * the other half survives; packing checks nothing. The text functions go through TimeLogToParts,
 * so a value without a usable date prints as 1899-12-30.
 */
#include "time_log.h"

#include <chrono>

namespace cartwell {

namespace {

// Year 1 with the lower bits zero; anything smaller has no year and is read as a time of day
// alone.
constexpr TTimeLog kFirstDatedValue = TTimeLog{1} << 26;

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs a month of 1 to 12, or the index leaves the table; isPossibleDate tests the month
    // before it calls.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isPossibleDate(std::int64_t year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(static_cast<int>(year), month);
}

void appendTwoDigits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void appendDate(std::string& out, const DateTimeParts& parts) {
    appendTwoDigits(out, parts.year / 100); // years are 1 to 9999, always four digits
    appendTwoDigits(out, parts.year % 100);
    out.push_back('-');
    appendTwoDigits(out, parts.month);
    out.push_back('-');
    appendTwoDigits(out, parts.day);
}

} // namespace

DateTimeParts TimeLogToParts(TTimeLog value) {
    DateTimeParts parts;
    if (value >= kFirstDatedValue) {
        // Stays 64-bit until the range check, since the bits from 26 up can hold more than an int.
        const std::int64_t year = value >> 26;
        const int month = static_cast<int>((value >> 22) & 15) + 1;
        const int day = static_cast<int>((value >> 17) & 31) + 1;
        if (isPossibleDate(year, month, day)) {
            parts.year = static_cast<int>(year);
            parts.month = month;
            parts.day = day;
        }
    }
    const int hour = static_cast<int>((value >> 12) & 31);
    const int minute = static_cast<int>((value >> 6) & 63);
    const int second = static_cast<int>(value & 63);
    // The bit fields can hold more than a clock shows, such as hour 31 or second 63; one bad field
    // drops the whole time.
    if ((value & 0x1FFFF) != 0 && hour < 24 && minute < 60 && second < 60) {
        parts.hour = hour;
        parts.minute = minute;
        parts.second = second;
    }
    return parts;
}

TTimeLog PartsToTimeLog(const DateTimeParts& parts) {
    // 2024-03-05 becomes 2024 << 26 | 2 << 22 | 4 << 17. The parts must be in range: a month of 17
    // would be stored as 16 and spill into the year bits.
    return (TTimeLog{parts.year} << 26) | (TTimeLog{parts.month - 1} << 22) |
           (TTimeLog{parts.day - 1} << 17) | (TTimeLog{parts.hour} << 12) |
           (TTimeLog{parts.minute} << 6) | TTimeLog{parts.second};
}

TTimeLog TimeLogNowUtc() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    // Both floors round down, so now - day lies from 0 up to just under 24 hours.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    return PartsToTimeLog(
        {static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
         static_cast<int>(unsigned(date.day())), static_cast<int>(time.hours().count()),
         static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())});
}

void AppendDateTimeText(std::string& out, TTimeLog value, std::string_view timeSeparator) {
    const DateTimeParts parts = TimeLogToParts(value);
    appendDate(out, parts);
    out.push_back(' ');
    appendTwoDigits(out, parts.hour);
    out += timeSeparator;
    appendTwoDigits(out, parts.minute);
    out += timeSeparator;
    appendTwoDigits(out, parts.second);
}

void AppendDateText(std::string& out, TTimeLog value) {
    appendDate(out, TimeLogToParts(value));
}

std::string TimeLogToDateTimeText(TTimeLog value, std::string_view timeSeparator) {
    std::string out;
    out.reserve(19 + 2 * timeSeparator.size());
    AppendDateTimeText(out, value, timeSeparator);
    return out;
}

std::string TimeLogToDateText(TTimeLog value) {
    std::string out;
    out.reserve(10);
    AppendDateText(out, value);
    return out;
}

} // namespace cartwell
