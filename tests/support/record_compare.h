#pragma once

#include "core/orm.h"

#include <string>

namespace cartwell::test {

enum class CompareWhat {
    All,     // ID and every field
    Content, // neither ID nor the time stamps the server sets (CreatedOn, EditedOn)
};

// One line per field where a and b differ, `Name: <a> != <b>`, texts as JSON strings so that
// control bytes show; empty when they agree. Driven by R::Fields(), so a field added to a record
// is compared without touching the tests. Used as EXPECT_EQ(RecordDifferences(a, b), "").
template <class R>
std::string RecordDifferences(const R& a, const R& b, CompareWhat what = CompareWhat::All);

} // namespace cartwell::test
