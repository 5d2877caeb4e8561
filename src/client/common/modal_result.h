#pragma once

namespace cartwell {

// What a modal window ended with; the numbers are the ones callers have always compared.
enum class ModalResult : int {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
};

} // namespace cartwell
