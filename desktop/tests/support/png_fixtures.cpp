/*
 * Makes PNG bytes in memory in two ways: through Qt's encoder, and by hand as a signature followed
 * by chunks that put_chunk frames with a length and a checksum.
 */
#include "png_fixtures.hpp"

#include <array>
#include <string_view>

#include <QBuffer>
#include <QByteArray>

namespace telvo::test {

std::vector<std::uint8_t> encode_png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

namespace {
// Bitwise CRC-32, low bit first: `0u - (crc & 1u)` is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied only for set bits.
std::uint32_t crc32(const std::vector<std::uint8_t>& data, std::size_t from) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the body alone, while the checksum covers type and body, which is why the two
// are joined first.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  std::vector<std::uint8_t> typed(type.begin(), type.end());
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out, crc32(typed, 0));
}
}  // namespace

std::vector<std::uint8_t> grey_alpha_png(int width, int height, std::uint8_t grey, std::uint8_t alpha) {
  std::vector<std::uint8_t> out{137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::uint8_t> header;
  put_be32(header, static_cast<std::uint32_t>(width));
  put_be32(header, static_cast<std::uint32_t>(height));
  // Bit depth 8, colour type 4, then compression, filter and interlace methods 0; with the two
  // sizes the header is 13 bytes.
  header.insert(header.end(), {8, 4, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  QByteArray raw;
  for (int y = 0; y < height; ++y) {
    // Each row is this byte plus two per pixel: a 2 by 3 image gives 3 * (1 + 4) = 15 bytes.
    raw.append('\0');  // filter: none
    for (int x = 0; x < width; ++x) {
      raw.append(static_cast<char>(grey));
      raw.append(static_cast<char>(alpha));
    }
  }
  // qCompress prefixes the zlib stream with a 4-byte length.
  const QByteArray z = qCompress(raw).mid(4);
  put_chunk(out, "IDAT", std::vector<std::uint8_t>(z.begin(), z.end()));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace telvo::test
