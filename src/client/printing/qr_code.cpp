#include "client/printing/qr_code.h"

#include <cstddef>

namespace cartwell {

std::optional<TQrCode> TQrCode::Encode(std::string_view text) {
    // QRcode_encodeData takes the bytes as they are: no NUL ends them, no mode guessing.
    QRcode* code =
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
    if (code == nullptr) {
        return std::nullopt;
    }
    return TQrCode(code);
}

int TQrCode::Width() const {
    return code_->width;
}

// Bit 0 of each matrix byte is the module's colour; the other bits say what the module is for.
bool TQrCode::Dark(int x, int y) const {
    return (code_->data[static_cast<std::size_t>(y) * static_cast<std::size_t>(code_->width) +
                        static_cast<std::size_t>(x)] &
            1U) != 0;
}

void TQrCode::Free::operator()(QRcode* code) const noexcept {
    QRcode_free(code);
}

} // namespace cartwell
