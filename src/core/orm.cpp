#include "core/orm.h"

namespace cartwell {

void UpperAscii(std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'a' && c <= 'z') {
            text[i] = static_cast<char>(c - ('a' - 'A'));
        }
    }
}

} // namespace cartwell
