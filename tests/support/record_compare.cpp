/*
 * Compares two records field by field and collects the differences as text. RecordDifferences
 * walks the record type's field table, and compareField uses each entry's kind to choose the
 * member pointer to read and the way to print the values. Every helper appends to the same string,
 * so an empty result means that nothing differed.
 */
#include "support/record_compare.h"

#include "core/currency.h"
#include "core/json_text.h"
#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"

namespace cartwell::test {

namespace {

void appendDifference(std::string& out, std::string_view name, const std::string& a,
                      const std::string& b) {
    out += name;
    out += ": ";
    out += a;
    out += " != ";
    out += b;
    out += '\n';
}

// Values 1 and 2 under the name ID add the line "ID: 1 != 2"; equal values add nothing.
void compareInteger(std::string& out, std::string_view name, std::int64_t a, std::int64_t b) {
    if (a != b) {
        appendDifference(out, name, std::to_string(a), std::to_string(b));
    }
}

template <class R>
void compareField(std::string& out, const FieldInfo<R>& field, const R& a, const R& b) {
    // There is no default case: a new FieldKind needs a case of its own here, or its fields would
    // count as equal.
    switch (field.kind) {
    case FieldKind::Text:
        if (a.*field.text != b.*field.text) {
            std::string left;
            std::string right;
            AppendJsonString(left, a.*field.text);
            AppendJsonString(right, b.*field.text);
            appendDifference(out, field.name, left, right);
        }
        return;
    // The time kinds share the integer member with Int64, so a time shows up in the output as its
    // raw number.
    case FieldKind::TimeLog:
    case FieldKind::CreateTime:
    case FieldKind::ModTime:
    case FieldKind::Int64:
        compareInteger(out, field.name, a.*field.integer, b.*field.integer);
        return;
    case FieldKind::Currency:
        if (a.*field.currency != b.*field.currency) {
            appendDifference(out, field.name, CurrencyToText(a.*field.currency),
                             CurrencyToText(b.*field.currency));
        }
        return;
    case FieldKind::Boolean:
        if (a.*field.boolean != b.*field.boolean) {
            appendDifference(out, field.name, a.*field.boolean ? "true" : "false",
                             b.*field.boolean ? "true" : "false");
        }
        return;
    }
}

bool isServerTimeStamp(FieldKind kind) {
    return kind == FieldKind::CreateTime || kind == FieldKind::ModTime;
}

} // namespace

template <class R> std::string RecordDifferences(const R& a, const R& b, CompareWhat what) {
    std::string out;
    // The ID is compared by hand because it is a member of its own, outside the loop over the
    // field table.
    if (what == CompareWhat::All) {
        compareInteger(out, "ID", a.ID, b.ID);
    }
    for (const auto& field : R::Fields()) {
        // The kind decides, not the name, so any field of these two kinds is left out of a Content
        // comparison.
        if (what == CompareWhat::Content && isServerTimeStamp(field.kind)) {
            continue;
        }
        compareField(out, field, a, b);
    }
    return out;
}

// The template's body is visible in this file only, so each record type that tests compare needs
// an instantiation here, or linking fails.
template std::string RecordDifferences<TOrmUser>(const TOrmUser&, const TOrmUser&, CompareWhat);
template std::string RecordDifferences<TOrmUserLogs>(const TOrmUserLogs&, const TOrmUserLogs&,
                                                     CompareWhat);
template std::string RecordDifferences<TOrmReload>(const TOrmReload&, const TOrmReload&,
                                                   CompareWhat);

} // namespace cartwell::test
