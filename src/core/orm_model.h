#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cartwell {

// Names the record types a connection exchanges, in order, under one URI root.
struct TOrmModel {
    std::string Root;
    std::vector<std::string_view> TypeNames;
    std::vector<std::string_view> TableNames;
};

std::unique_ptr<TOrmModel> CreateModel();

} // namespace cartwell
