#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <qrencode.h>

namespace cartwell {

// A QR code's module matrix as libqrencode made it, freed with it.
class TQrCode final {
public:
    // Byte mode, error correction M, the smallest version that holds the text; none when the
    // text does not fit any version.
    static std::optional<TQrCode> Encode(std::string_view text);

    // Modules per side, without the quiet zone.
    int Width() const;
    bool Dark(int x, int y) const;

private:
    struct Free {
        void operator()(QRcode* code) const noexcept;
    };
    explicit TQrCode(QRcode* code) : code_(code) {}

    std::unique_ptr<QRcode, Free> code_;
};

} // namespace cartwell
