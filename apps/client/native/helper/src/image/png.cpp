/*
 * Encodes a Pixels image as PNG bytes held in a string, and turns bytes into base64 text.
 * encode_png owns the libpng write and info structs and the row buffer and lends them to
 * write_png, which streams each encoded chunk into the string through the append callback. A
 * libpng error jumps back into write_png, and encode_png turns it into a runtime_error once the
 * structs are freed. base64 runs GLib's incremental encoder once over all the bytes and then
 * closes it.
 */
#include "image/png.hpp"

#include <glib.h>
#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <vector>

namespace computer_use {

namespace {

// libpng's write callback: the io pointer is the string write_png registered, so chunks are
// appended in the order libpng emits them.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// Nothing is buffered between callbacks, so a flush has nothing to do.
void flush(png_structp) {}

// libpng reports failures by jumping back to the setjmp below, so nothing with a destructor may
// be created between the two: the buffers come from the caller.
bool write_png(png_structp png, png_infop info, const Pixels& image, png_byte* row, std::string& out) {
  // A longjmp from libpng lands here with a non-zero value, so any failure returns false to
  // encode_png.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 with only the Sub filter keeps encoding cheap; Sub stores each byte minus its left
  // neighbour, which is mostly zero on flat rows.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* pixel = image.data.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      // Each 0xXXRRGGBB pixel becomes three bytes, e.g. 0x00336699 gives 0x33, 0x66, 0x99; each
      // cast keeps the low eight bits after the shift.
      row[x * 3] = static_cast<png_byte>(pixel[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(pixel[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(pixel[x]);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string encode_png(const Pixels& image) {
  std::string out;
  // A guess of a quarter byte per pixel: 1920x1080 reserves 518400 bytes, and the string grows
  // past that if needed.
  out.reserve(static_cast<std::size_t>(image.width) * image.height / 4);
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = info && write_png(png, info, image, row.data(), out);
  // Runs on both outcomes so nothing leaks before the throw; info is passed only when it was
  // created.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!written) throw std::runtime_error("The PNG encoder failed.");
  return out;
}

std::string base64(std::string_view bytes) {
  // Written straight into the text: four characters for every three bytes, and GLib's line state.
  std::string text((bytes.size() / 3 + 1) * 4 + 4, '\0');
  gint state = 0, save = 0;
  // FALSE asks for no line breaks; 10 input bytes give 16 characters within the (3+1)*4+4 = 20
  // reserved.
  gsize length = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, text.data(), &state, &save);
  length += g_base64_encode_close(FALSE, text.data() + length, &state, &save);
  // Trims the reserved tail so the string holds only the encoded characters.
  text.resize(length);
  return text;
}

}  // namespace computer_use
