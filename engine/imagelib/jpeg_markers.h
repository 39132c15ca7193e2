#pragma once
// What the header segments of a JPEG file say, read without decoding: the
// quantisation tables, the components, the Adobe marker and the EXIF
// orientation. Reading is
// bounded by the bytes given; a truncated or malformed file gives what was
// read before the damage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pimo::imagelib {

struct JpegQuantTable {
    bool present = false;
    bool sixteenBit = false;                 // stored with 16-bit precision
    std::array<std::uint16_t, 64> values{};  // in natural (row by row) order
};

struct JpegHeader {
    bool isJpeg = false;  // starts with the start-of-image marker
    std::array<JpegQuantTable, 4> tables;
    int components = 0;                   // from the first start-of-frame segment, 0 when none
    std::array<int, 4> componentTable{};  // table slot of the first four components, -1 invalid
    bool adobeMarker = false;             // APP14 "Adobe"
    int adobeTransform = -1;  // 0 none (RGB or CMYK), 1 YCbCr, 2 YCCK; -1 without marker
    int exifOrientation = 0;  // 1..8 from the first EXIF segment that has one; 0 none
};

/// The Orientation entry of IFD0 in a raw EXIF block.
struct ExifOrientationEntry {
    int orientation = 1;        // 1..8
    std::size_t valueAt = 0;    // offset of its value in the block
    std::size_t valueSize = 2;  // 2 (SHORT) or 4 (LONG)
    bool bigEndian = false;
};

/// Finds IFD0's Orientation in a raw EXIF block: the TIFF structure, with or
/// without the "Exif\0" identifier (either pad byte), in either byte order,
/// IFD0 wherever the header's offset puts it. Entries of types unknown to
/// TIFF, other directories placed before IFD0 and a directory cut short are
/// passed over; the thumbnail's IFD1 is never read. Nothing when IFD0 holds
/// no SHORT or LONG Orientation of 1..8.
std::optional<ExifOrientationEntry> FindExifOrientation(std::span<const std::uint8_t> block);

/// Reads the segments before the first scan.
JpegHeader ReadJpegHeader(std::span<const std::uint8_t> bytes);

}  // namespace pimo::imagelib
