#pragma once
// A QR code of a text as a PNG image, made in memory (libqrencode, libpng).

#include <string>
#include <string_view>

#include "core/error.h"

namespace korvanta::auth {

// The PNG bytes: 8-bit greyscale, black modules on white, 4 pixels per module and a quiet zone
// of 4 modules. Error: Internal "QR generation failed: ...".
core::Result<std::string> qr_png(std::string_view text);

// "data:image/png;base64,..." of qr_png.
core::Result<std::string> qr_png_data_url(std::string_view text);

}  // namespace korvanta::auth
