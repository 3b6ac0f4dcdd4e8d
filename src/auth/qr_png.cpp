/*
 * Turns a text into PNG bytes in three steps: libqrencode yields a square of modules, qr_png
 * paints it enlarged into one greyscale buffer, and write_png sends that buffer through libpng's
 * callbacks into a PngSink. The sink carries the output and also the error text, because a libpng
 * error leaves by longjmp and cannot return a message.
 */
#include "auth/qr_png.h"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/encoding.h"

namespace korvanta::auth {

namespace {
constexpr int kScale = 4;
constexpr int kQuietZone = 4;

core::DomainError qr_error(std::string_view reason) {
  return core::DomainError::internal(fmt::format("QR generation failed: {}", reason));
}

struct PngSink {
  std::string bytes;
  std::string error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t len) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.append(reinterpret_cast<const char*>(data), len);
}
void flush_nothing(png_structp) {}
// libpng requires that an error handler does not return. The message is copied into the sink
// first, since the jump abandons the frames below.
void on_error(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = msg ? msg : "libpng error";
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Writes the image rows; kept apart from anything with a destructor because libpng leaves
// through longjmp on an error.
bool write_png(PngSink& sink, const std::vector<png_bytep>& rows, png_uint_32 side) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) {
    sink.error = "cannot create the PNG writer";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    sink.error = "cannot create the PNG header";
    return false;
  }
  // Returns 0 when set and non-zero when on_error jumps back, so it must stand before the calls
  // below that can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, write_bytes, flush_nothing);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

core::Result<std::string> qr_png(std::string_view text) {
  const std::string input(text);
  // libqrencode reads up to the first NUL, so a text holding one would be encoded cut short
  // without any error.
  if (input.find('\0') != std::string::npos)
    return core::fail(qr_error("the text holds a NUL byte"));
  // Cleared so that an older errno is not reported as the reason for this failure.
  errno = 0;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) {
    const int err = errno;
    return core::fail(qr_error(err == ERANGE ? "the text is too long for a QR code"
                               : err != 0   ? std::strerror(err)
                                            : "the text cannot be encoded"));
  }

  // A code 21 modules wide gives 21 + 8 = 29 modules and a side of 116 pixels.
  const int modules = code->width + 2 * kQuietZone;
  const int side = modules * kScale;
  // Starts all white, so only dark modules are painted and the quiet zone needs no work.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 0xff);
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) {
      if (!(code->data[y * code->width + x] & 1)) continue;  // bit 0: dark module
      for (int dy = 0; dy < kScale; ++dy) {
        const std::size_t row = static_cast<std::size_t>((y + kQuietZone) * kScale + dy);
        // With side 116, module (0, 0) starts at row 16, column 16, which is index 16 * 116 + 16 =
        // 1872.
        std::uint8_t* p = &pixels[row * side + static_cast<std::size_t>((x + kQuietZone) * kScale)];
        std::memset(p, 0, kScale);
      }
    }
  // These pointers lead into pixels, which must not be resized until the image is written.
  std::vector<png_bytep> rows(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) rows[static_cast<std::size_t>(y)] = &pixels[static_cast<std::size_t>(y) * side];

  PngSink sink;
  if (!write_png(sink, rows, static_cast<png_uint_32>(side))) return core::fail(qr_error(sink.error));
  return std::move(sink.bytes);
}

core::Result<std::string> qr_png_data_url(std::string_view text) {
  auto png = qr_png(text);
  if (!png) return core::fail(std::move(png.error()));
  return "data:image/png;base64," + core::base64_encode(*png);
}

}  // namespace korvanta::auth
