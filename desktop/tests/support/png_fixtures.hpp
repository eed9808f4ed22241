#pragma once

// Small PNG files for the tray icon tests, made in memory.

#include <cstdint>
#include <vector>

#include <QImage>

namespace telvo::test {

// The image encoded by Qt's PNG writer.
std::vector<std::uint8_t> encode_png(const QImage& image);

// A hand-made 8-bit grey-with-alpha PNG (colour type 4), which Qt cannot write.
std::vector<std::uint8_t> grey_alpha_png(int width, int height, std::uint8_t grey, std::uint8_t alpha);

}  // namespace telvo::test
