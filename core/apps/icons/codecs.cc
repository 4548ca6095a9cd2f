#include "core/apps/icons/codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace fernwick::pageapps {

namespace {

constexpr unsigned char kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool IsPNG(std::string_view b) { return b.size() >= 8 && std::memcmp(b.data(), kPngMagic, 8) == 0; }
bool IsJPEG(std::string_view b) {
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
         static_cast<unsigned char>(b[2]) == 0xFF;
}

uint32_t BE32(const char* p) {
  auto u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}

struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Decodes a JPEG (its header only when header_only); false on any failure.
bool ReadJPEG(std::string_view b, bool header_only, ImageSize* size, Image* out) {
  jpeg_decompress_struct cinfo{};
  JpegErr err{};
  // Changed only through the pointer, so its value is sound after a longjmp.
  auto img = std::make_unique<Image>();
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned long>(b.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  size->w = static_cast<int>(cinfo.image_width);
  size->h = static_cast<int>(cinfo.image_height);
  if (header_only) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  *img = Image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img->at(0, static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *out = std::move(*img);
  return true;
}

struct PngReadState {
  std::string_view data;
  size_t at = 0;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (s->at + n > s->data.size()) png_error(png, "short");
  std::memcpy(out, s->data.data() + s->at, n);
  s->at += n;
}

void PngQuiet(png_structp, png_const_charp) {}

std::optional<Image> ReadPNG(std::string_view b) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngQuiet, PngQuiet);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  // Changed only through the pointers, so they are sound after a longjmp.
  auto img = std::make_unique<Image>();
  auto rows = std::make_unique<std::vector<png_bytep>>();
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  PngReadState st{b, 0};
  png_set_read_fn(png, &st, PngRead);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  int w = static_cast<int>(png_get_image_width(png, info));
  int h = static_cast<int>(png_get_image_height(png, info));
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "layout");
  *img = Image(w, h);
  rows->resize(h);
  for (int y = 0; y < h; y++) (*rows)[y] = img->at(0, y);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(*img);
}

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void PngFlush(png_structp) {}

}  // namespace

std::optional<ImageSize> ReadImageSize(std::string_view b) {
  if (IsPNG(b)) {
    // The IHDR chunk comes first: length, "IHDR", width, height.
    if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    uint32_t w = BE32(b.data() + 16), h = BE32(b.data() + 20);
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
    return ImageSize{static_cast<int>(w), static_cast<int>(h)};
  }
  if (IsJPEG(b)) {
    ImageSize size;
    if (ReadJPEG(b, true, &size, nullptr)) return size;
  }
  return std::nullopt;
}

std::optional<Image> DecodeImage(std::string_view b) {
  if (IsPNG(b)) return ReadPNG(b);
  if (IsJPEG(b)) {
    ImageSize size;
    Image img;
    if (ReadJPEG(b, false, &size, &img)) return img;
  }
  return std::nullopt;
}

base::Result<std::string> EncodePNG(const Image& img) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngQuiet, PngQuiet);
  if (png == nullptr) return std::unexpected(base::Error("pageapps: png: cannot start the encoder"));
  png_infop info = png_create_info_struct(png);
  auto out = std::make_unique<std::string>();
  auto rows = std::make_unique<std::vector<png_const_bytep>>(img.h);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return std::unexpected(base::Error("pageapps: png: encoding failed"));
  }
  png_set_write_fn(png, out.get(), PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.w), static_cast<png_uint_32>(img.h), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.h; y++) (*rows)[y] = img.at(0, y);
  png_write_image(png, const_cast<png_bytepp>(rows->data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(*out);
}

}  // namespace fernwick::pageapps
