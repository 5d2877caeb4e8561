#pragma once

#include "client/common/modal_result.h"

#include <ostream>

namespace cartwell {

// gtest prints a failed comparison of results by name instead of as raw bytes.
inline void PrintTo(ModalResult result, std::ostream* out) {
    switch (result) {
    case ModalResult::None:
        *out << "None";
        return;
    case ModalResult::Ok:
        *out << "Ok";
        return;
    case ModalResult::Cancel:
        *out << "Cancel";
        return;
    case ModalResult::Abort:
        *out << "Abort";
        return;
    }
    *out << "ModalResult(" << static_cast<int>(result) << ')';
}

} // namespace cartwell
