#pragma once
// EXIF blocks laid out as cameras and their software write them, and the
// places in a JPEG's header where they put the block, made in code.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/imagelib/codec_fixtures.h"

namespace pimo::test {

enum class ExifLayout {
    Standard,          // IFD0 right after the header, an EXIF IFD after it
    Ifd0AfterGap,      // the header's offset skips bytes the writer left unused
    DirectoriesFirst,  // the EXIF IFD and a maker note with its own IFD come before IFD0
    UnknownTypeFirst,  // an entry of a type TIFF does not define precedes the Orientation
    PaddedIdentifier,  // "Exif\0" padded with 0xFF instead of 0
    LongOrientation,   // the Orientation written as a LONG
    ThumbnailFirst,    // IFD1 (the thumbnail's, Orientation 1) is stored before IFD0
    MakerHeader,       // the maker's variant of the TIFF header (magic 0x55)
};

enum class ExifPlace {
    AfterJfif,      // the JFIF APP0 first, then the EXIF APP1
    AfterOthers,    // a comment and an ICC profile (APP2) before the EXIF APP1
    AfterXmp,       // an XMP APP1 before the EXIF APP1
    BeforeAnother,  // followed by a second EXIF APP1 that has no Orientation
};

/// An APP1 payload ("Exif" identifier and TIFF structure) in `layout`, in
/// big- or little-endian order, whose IFD0 holds Orientation `orientation`.
Bytes BuildExifLayout(ExifLayout layout, bool bigEndian, std::uint16_t orientation);

/// The segments, (marker code, payload), to write after libjpeg's JFIF APP0
/// so that `exif` sits at `place`.
std::vector<std::pair<int, Bytes>> ExifSegmentsAt(ExifPlace place, const Bytes& exif,
                                                  bool bigEndian);

}  // namespace pimo::test
