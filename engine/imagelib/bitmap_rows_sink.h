#pragma once
// Where a decoder that writes a bitmap a few rows at a time puts its rows.

#include <cstdint>
#include <functional>
#include <span>

namespace pimo::imagelib {

/// Takes consecutive rows of a bitmap: `rows` holds `count` rows of
/// FreeImage_GetPitch(header) bytes each, laid out as in the bitmap (bottom
/// row first), the lowest of them the bitmap's row `bottom` (0 being its
/// bottom row). False stops the decode.
using BitmapRowsSink =
    std::function<bool(unsigned bottom, unsigned count, std::span<const std::uint8_t> rows)>;

}  // namespace pimo::imagelib
