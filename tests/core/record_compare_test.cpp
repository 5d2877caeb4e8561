// The comparison the record tests rely on: a helper that missed a difference would let them all
// pass over a broken codec or service.

#include "core/orm_reload.h"
#include "core/orm_user.h"
#include "core/orm_user_logs.h"
#include "support/record_compare.h"

#include <string>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

// Changes one field of the record to a value no default holds.
template <class R> void changeField(R& record, const FieldInfo<R>& field) {
    // The kind decides which member pointer of the field applies. Kinds without a case of their
    // own, such as the time stamps, go through the integer pointer.
    switch (field.kind) {
    case FieldKind::Text:
        record.*field.text += "x";
        return;
    case FieldKind::Currency:
        // One scaled unit is 0.0001, the smallest difference a Currency can have.
        record.*field.currency = Currency::FromScaled((record.*field.currency).scaled + 1);
        return;
    case FieldKind::Boolean:
        record.*field.boolean = !(record.*field.boolean);
        return;
    default:
        record.*field.integer += 1;
        return;
    }
}

TEST(RecordDifferences, EqualRecordsHaveNone) {
    TOrmReload reload;
    reload.ID = 7;
    reload.Caliber = ".308 Win";
    EXPECT_EQ(RecordDifferences(reload, reload), "");
    EXPECT_EQ(RecordDifferences(TOrmUser{}, TOrmUser{}), "");
}

// Starts from a fresh record for each field, so exactly one field differs and the report has to
// begin with its name. The ID is not in Fields() and is covered by the test with both values
// below.
template <class R> void expectEachFieldReported() {
    for (const auto& field : R::Fields()) {
        R changed;
        changeField(changed, field);
        const std::string differences = RecordDifferences(R{}, changed);
        EXPECT_TRUE(differences.starts_with(std::string(field.name) + ": ")) << differences;
    }
}

TEST(RecordDifferences, EveryFieldOfEveryRecordTypeIsCompared) {
    expectEachFieldReported<TOrmUser>();
    expectEachFieldReported<TOrmUserLogs>();
    expectEachFieldReported<TOrmReload>();
}

TEST(RecordDifferences, ListsEachDifferenceWithBothValues) {
    TOrmReload a;
    TOrmReload b;
    a.ID = 1;
    b.ID = 2;
    // The explicit length keeps the NUL, where a plain literal would end before it.
    a.Notes = std::string("nul\0", 4);
    b.Notes = "tab\t";
    b.Grains = Currency::FromScaled(-12345);
    b.Quantity = -3;
    TOrmUser active;
    active.IsActive = true;
    // The ID comes first and the fields follow in declared order, whatever order they were set in.
    // Texts are shown quoted and escaped, so control bytes stay visible.
    EXPECT_EQ(RecordDifferences(a, b), "ID: 1 != 2\n"
                                       "Grains: 0 != -1.2345\n"
                                       "Quantity: 0 != -3\n"
                                       "Notes: \"nul\\u0000\" != \"tab\\t\"\n");
    EXPECT_EQ(RecordDifferences(active, TOrmUser{}), "IsActive: true != false\n");
}

TEST(RecordDifferences, ContentLeavesOutTheIdAndTheServersTimeStampsOnly) {
    TOrmReload a;
    TOrmReload b;
    b.ID = 5;
    b.CreatedOn = 6;
    b.EditedOn = 7;
    EXPECT_EQ(RecordDifferences(a, b, CompareWhat::Content), "");
    EXPECT_NE(RecordDifferences(a, b, CompareWhat::All), "");
    // ReloadDate is a time value too, but it belongs to the content and is still compared, shown
    // as its raw integer.
    b.ReloadDate = 8;
    EXPECT_EQ(RecordDifferences(a, b, CompareWhat::Content), "ReloadDate: 0 != 8\n");
}

} // namespace
} // namespace cartwell::test
