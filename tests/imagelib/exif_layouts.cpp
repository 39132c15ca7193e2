/*
 * Builds EXIF payloads in several TIFF layouts and places them among other JPEG marker segments
 * for the decoder tests. TiffWriter appends to a single buffer in the chosen byte order, with
 * offsets counted from the TIFF header. The layout builders write the header, IFDs and values at
 * hand-computed offsets, and WithIdentifier prefixes the six-byte Exif identifier. BuildExifLayout
 * maps each ExifLayout to one builder and its arguments, and ExifSegmentsAt returns marker and
 * payload pairs in the order they are to appear.
 */
#include "tests/imagelib/exif_layouts.h"

namespace pimo::test {

namespace {

void AppendText(Bytes& out, const char* text) {
    while (*text) out.push_back(static_cast<std::uint8_t>(*text++));
}

// TIFF field type codes used by the entries below.
constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4, kUndefined = 7, kIfdType = 13;

// A TIFF structure written in one byte order; offsets count from its start.
struct TiffWriter {
    bool big;
    Bytes data;

    void u16(std::uint32_t value) { big ? PutBe16(data, value) : PutLe16(data, value); }
    void u32(std::uint32_t value) { big ? PutBe32(data, value) : PutLe32(data, value); }
    // "II" for little-endian or "MM" for big-endian, then the magic, then IFD0's offset: eight
    // bytes in all, so an IFD0 at 8 follows directly.
    void header(std::uint32_t ifd0, std::uint32_t magic = 42) {
        data.push_back(big ? 'M' : 'I');
        data.push_back(big ? 'M' : 'I');
        u16(magic);
        u32(ifd0);
    }
    // Zero-fills up to an absolute offset; an offset below the current size would truncate the
    // data.
    void padTo(std::size_t offset) { data.resize(offset, 0); }
    // An entry whose value fits in it: a SHORT sits in its first two bytes.
    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        // A SHORT fills the first two bytes of the four-byte value field and is followed by two
        // zero bytes, in either byte order.
        if (type == kShort) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    }
    // Writes four raw bytes as the inline value; the string literal's terminator is not written.
    void bytesEntry(std::uint16_t tag, std::uint16_t type, const char (&four)[5]) {
        u16(tag);
        u16(type);
        u32(4);
        data.insert(data.end(), four, four + 4);
    }
};

Bytes WithIdentifier(const Bytes& tiff, std::uint8_t pad = 0) {
    // The identifier is "Exif", a zero byte, then pad; PaddedIdentifier passes 0xFF as the sixth
    // byte.
    Bytes out = {'E', 'x', 'i', 'f', 0, pad};
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

// IFD0 at `start` with Make, Orientation and the EXIF IFD that follows it.
Bytes StandardTiff(bool big, std::uint16_t orientation, std::uint32_t start,
                   std::uint16_t orientationType = kShort, std::uint32_t magic = 42) {
    TiffWriter w{big, {}};
    w.header(start, magic);
    w.padTo(start);
    // For start 8, IFD0 holds a 2-byte count, three 12-byte entries and a 4-byte next offset, so
    // Make's text lands at 50 and the EXIF IFD at 58; the six letters of "Camera" plus zero
    // padding up to 58 match Make's count of 8.
    const std::uint32_t make = start + 2 + 3 * 12 + 4, exif = make + 8;
    w.u16(3);
    w.entry(0x010F, kAscii, 8, make);
    w.entry(0x0112, orientationType, 1, orientation);
    w.entry(0x8769, kLong, 1, exif);
    w.u32(0);
    AppendText(w.data, "Camera");
    w.padTo(exif);
    w.u16(1);
    w.bytesEntry(0x9000, kUndefined, "0230");
    w.u32(0);
    return w.data;
}

// The EXIF IFD at 8, its maker note (an identifier, then an IFD without a
// next-directory offset) after it, and IFD0 last.
Bytes DirectoriesFirstTiff(bool big, std::uint16_t orientation) {
    // The maker note starts at 26, right after the one-entry EXIF IFD, and spans 26 bytes: a
    // 12-byte identifier area, a 2-byte count and one entry, so IFD0 begins at 52.
    constexpr std::uint32_t kMakerNote = 8 + 2 + 12 + 4, kMakerNoteSize = 12 + 2 + 12;
    constexpr std::uint32_t kIfd0 = kMakerNote + kMakerNoteSize;
    TiffWriter w{big, {}};
    w.header(kIfd0);
    w.u16(1);
    w.entry(0x927C, kUndefined, kMakerNoteSize, kMakerNote);
    w.u32(0);
    AppendText(w.data, "Panasonic");
    // The identifier text is zero-padded to fill the twelve-byte identifier area.
    w.padTo(kMakerNote + 12);
    w.u16(1);
    w.bytesEntry(0x0001, kUndefined, "0121");
    w.u16(2);
    w.entry(0x0112, kShort, 1, orientation);
    // IFD0 points back to the EXIF IFD at 8, which comes earlier in the file.
    w.entry(0x8769, kLong, 1, 8);
    w.u32(0);
    return w.data;
}

// A sub-IFD pointer of type IFD (13), listed before the Orientation.
Bytes UnknownTypeFirstTiff(bool big, std::uint16_t orientation) {
    // The two-entry IFD0 at 8 ends at 38, where an empty IFD with a zero count and a zero next
    // offset is written for the pointer to reach.
    constexpr std::uint32_t kSubIfd = 8 + 2 + 2 * 12 + 4;
    TiffWriter w{big, {}};
    w.header(8);
    w.u16(2);
    w.entry(0x014A, kIfdType, 1, kSubIfd);
    w.entry(0x0112, kShort, 1, orientation);
    w.u32(0);
    w.u16(0);
    w.u32(0);
    return w.data;
}

// IFD1 at 8 with Compression and Orientation 1; IFD0 after it points to it.
Bytes ThumbnailFirstTiff(bool big, std::uint16_t orientation) {
    // IFD1 sits at 8 and ends at 38; IFD0 at 38 holds the real orientation, and its next offset of
    // 8 links to IFD1, whose Orientation of 1 comes first in the file.
    constexpr std::uint32_t kIfd0 = 8 + 2 + 2 * 12 + 4;
    TiffWriter w{big, {}};
    w.header(kIfd0);
    w.u16(2);
    w.entry(0x0103, kShort, 1, 6);
    w.entry(0x0112, kShort, 1, 1);
    w.u32(0);
    w.u16(1);
    w.entry(0x0112, kShort, 1, orientation);
    w.u32(8);
    return w.data;
}

Bytes ExifWithoutOrientation(bool big) {
    TiffWriter w{big, {}};
    w.header(8);
    w.u16(1);
    // A single inline four-byte ASCII entry, with no Orientation tag anywhere.
    w.bytesEntry(0x0110, kAscii, "Cam\0");
    w.u32(0);
    return WithIdentifier(w.data);
}

}  // namespace

Bytes BuildExifLayout(ExifLayout layout, bool bigEndian, std::uint16_t orientation) {
    switch (layout) {
        case ExifLayout::Standard:
            return WithIdentifier(StandardTiff(bigEndian, orientation, 8));
        case ExifLayout::Ifd0AfterGap:
            // IFD0 at 32 leaves 24 zero bytes between the header and the first directory.
            return WithIdentifier(StandardTiff(bigEndian, orientation, 8 + 24));
        case ExifLayout::DirectoriesFirst:
            return WithIdentifier(DirectoriesFirstTiff(bigEndian, orientation));
        case ExifLayout::UnknownTypeFirst:
            return WithIdentifier(UnknownTypeFirstTiff(bigEndian, orientation));
        case ExifLayout::PaddedIdentifier:
            return WithIdentifier(StandardTiff(bigEndian, orientation, 8), 0xFF);
        case ExifLayout::LongOrientation:
            return WithIdentifier(StandardTiff(bigEndian, orientation, 8, kLong));
        case ExifLayout::ThumbnailFirst:
            return WithIdentifier(ThumbnailFirstTiff(bigEndian, orientation));
        case ExifLayout::MakerHeader:
            // The header carries 0x55 in place of the magic 42.
            return WithIdentifier(StandardTiff(bigEndian, orientation, 8, kShort, 0x55));
    }
    // Reached only for a value outside the enumerators, and returns an empty payload.
    return {};
}

// Each pair is a JPEG marker byte and its payload (0xE1 APP1, 0xE2 APP2, 0xFE comment), in writing
// order.
std::vector<std::pair<int, Bytes>> ExifSegmentsAt(ExifPlace place, const Bytes& exif,
                                                  bool bigEndian) {
    switch (place) {
        case ExifPlace::AfterJfif:
            return {{0xE1, exif}};
        case ExifPlace::AfterOthers: {
            Bytes comment;
            AppendText(comment, "written by a camera");
            return {{0xFE, comment}, {0xE2, IccApp2Payload(MakeIccProfile("exif"))}, {0xE1, exif}};
        }
        case ExifPlace::AfterXmp: {
            Bytes xmp;
            AppendText(xmp, "http://ns.adobe.com/xap/1.0/");
            xmp.push_back(0);
            AppendText(xmp, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
            // The XMP APP1 segment, with its namespace string ending in a zero byte, comes before
            // the EXIF one.
            return {{0xE1, xmp}, {0xE1, exif}};
        }
        case ExifPlace::BeforeAnother:
            // A second EXIF APP1 in the same byte order follows the first but has no Orientation.
            return {{0xE1, exif}, {0xE1, ExifWithoutOrientation(bigEndian)}};
    }
    return {};
}

}  // namespace pimo::test
