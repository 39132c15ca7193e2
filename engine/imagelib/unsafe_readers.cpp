#include "engine/imagelib/unsafe_readers.h"

#include <cstring>

namespace pimo::imagelib {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Refusal = std::optional<std::string>;

// A big-endian reader that never reads past the end: a read there fails the
// cursor, and every later read fails too.
class Cursor {
  public:
    explicit Cursor(Bytes bytes, std::size_t at = 0) : m_bytes(bytes), m_at(at) {}
    std::uint32_t u(int length) {
        if (!has(static_cast<std::size_t>(length))) return fail();
        std::uint32_t value = 0;
        for (int i = 0; i < length; ++i) value = value << 8 | m_bytes[m_at++];
        return value;
    }
    std::int32_t s16() { return static_cast<std::int16_t>(u(2)); }
    void skip(std::uint64_t length) {
        if (!has(length)) {
            fail();
            return;
        }
        m_at += static_cast<std::size_t>(length);
    }
    void alignToWord() {
        if (m_at % 2) skip(1);
    }
    bool has(std::uint64_t length) const {
        // A cursor may start past the end of a short file.
        return m_ok && m_at <= m_bytes.size() && length <= m_bytes.size() - m_at;
    }
    bool ok() const { return m_ok; }
    std::size_t at() const { return m_at; }
    Bytes bytes() const { return m_bytes; }

  private:
    std::uint32_t fail() {
        m_ok = false;
        m_at = m_bytes.size();
        return 0;
    }
    Bytes m_bytes;
    std::size_t m_at;
    bool m_ok = true;
};

constexpr const char* kCutShort = "the file ends inside its picture data";
constexpr const char* kRowPastItsEnd = "a packed row of its pixels unpacks past the end of the row";

// Walks one PackBits row of `packed` bytes that must unpack to at most
// `rowBytes` bytes, in units of `unit` bytes (2 for 16-bit pixels). False
// when a run reaches past the row or past the packed bytes.
bool PackedRowFits(Cursor& in, std::size_t packed, std::size_t rowBytes, std::size_t unit) {
    if (!in.has(packed)) {
        in.skip(packed);  // fails the cursor: the file is cut short
        return false;
    }
    const Bytes row = in.bytes().subspan(in.at(), packed);
    in.skip(packed);
    std::size_t read = 0, written = 0;
    while (read < row.size()) {
        const auto header = static_cast<std::int8_t>(row[read++]);
        if (header == -128) continue;  // no operation
        const std::size_t units = header >= 0 ? std::size_t(header) + 1 : std::size_t(1 - header);
        const std::size_t source = header >= 0 ? units * unit : unit;
        if (row.size() - read < source || rowBytes - written < units * unit) return false;
        read += source;
        written += units * unit;
    }
    return true;
}

// ---- PICT ----

struct PixelMap {
    std::uint32_t rowBytes = 0;
    std::int64_t width = 0, height = 0;
    unsigned pixelSize = 1, packType = 0, components = 1;
};

Refusal RowsFit(Cursor& in, const PixelMap& map, bool packed) {
    if (map.width <= 0 || map.height <= 0) return "a pixel map has no pixels";
    const std::uint64_t minimum = (std::uint64_t(map.width) * map.pixelSize + 7) / 8;
    // The reader unpacks rows of this many bytes into rows of the bitmap.
    const std::uint64_t pitch = (minimum + 3) / 4 * 4;
    if (map.rowBytes < minimum || (map.pixelSize <= 16 && map.rowBytes > pitch))
        return "a pixel map's row length does not match its width";
    const bool planes = map.pixelSize == 32 && map.packType != 1 && map.packType != 2;
    const std::uint64_t unpacked =
        planes ? std::uint64_t(map.width) * map.components : map.rowBytes;
    if (!packed || map.rowBytes < 8 || map.packType == 1 || map.packType == 2) {
        const std::uint64_t raw = map.packType == 2 ? std::uint64_t(map.width) * 3 : map.rowBytes;
        in.skip(raw * std::uint64_t(map.height));
        return in.ok() ? Refusal() : kCutShort;
    }
    const std::size_t unit = map.pixelSize == 16 ? 2 : 1;
    for (std::int64_t row = 0; row < map.height; ++row) {
        const std::uint32_t count = in.u(map.rowBytes > 250 ? 2 : 1);
        if (!in.ok()) return kCutShort;
        if (!PackedRowFits(in, count, static_cast<std::size_t>(unpacked), unit))
            return in.ok() ? kRowPastItsEnd : kCutShort;
    }
    return std::nullopt;
}

// The pixel map fields after the bounds: version, pack type and size, two
// resolutions, pixel type and size, components and their size, plane bytes,
// table and reserved.
void ReadPixelMapRest(Cursor& in, PixelMap& map) {
    in.skip(2);
    map.packType = in.u(2);
    in.skip(4 + 8 + 2);
    map.pixelSize = in.u(2);
    map.components = in.u(2);
    in.skip(2 + 12);
}

Refusal Bounds(Cursor& in, PixelMap& map) {
    const std::int32_t top = in.s16(), left = in.s16(), bottom = in.s16(), right = in.s16();
    map.width = right - left;
    map.height = bottom - top;
    return in.ok() ? Refusal() : kCutShort;
}

// Opcodes 0x90 BitsRect, 0x91 BitsRgn, 0x98 PackBitsRect, 0x99 PackBitsRgn,
// 0x9A DirectBitsRect, 0x9B DirectBitsRgn.
Refusal PixelOpcode(Cursor& in, unsigned opcode) {
    const bool direct = opcode >= 0x9A;
    PixelMap map;
    if (direct) in.skip(4);  // base address
    const std::uint32_t rowField = in.u(2);
    map.rowBytes = rowField & 0x3FFF;
    if (Refusal bad = Bounds(in, map)) return bad;
    const bool pixelMap = direct || (rowField & 0x8000);
    if (pixelMap) {
        ReadPixelMapRest(in, map);
        const bool indexed =
            map.pixelSize == 1 || map.pixelSize == 2 || map.pixelSize == 4 || map.pixelSize == 8;
        if (direct ? map.pixelSize != 16 && map.pixelSize != 32 : !indexed)
            return "a pixel map has an unusual pixel size";
        if (map.pixelSize == 32 && map.components != 3 && map.components != 4)
            return "a pixel map has an unusual number of components";
        if (!direct) {
            in.skip(4 + 2);  // seed, flags
            const std::uint32_t entries = in.u(2) + 1;
            in.skip(std::uint64_t(entries) * 8);
        }
    }
    in.skip(8 + 8 + 2);  // source and destination rectangles, transfer mode
    if (opcode & 1) {    // the mask region, its size counting its own field
        const std::uint32_t size = in.u(2);
        in.skip(size < 2 ? 0 : size - 2);
    }
    if (!in.ok()) return kCutShort;
    return RowsFit(in, map, opcode >= 0x98);
}

// Bytes of the data of an opcode whose length is fixed or given in front;
// nothing for the pixel opcodes and the end, or an unknown one.
std::optional<std::uint64_t> OpcodeDataLength(Cursor& in, unsigned opcode, bool version2) {
    static constexpr int kFixed[0x30] = {
        0, -1, 8,  2,  1,  2,  4,  4,  2,  8,  8,  4,  4,  2,  4,  4,    // 0x00-0x0F
        8, 1,  -2, -2, -2, 2,  2,  0,  0,  0,  6,  6,  0,  6,  0,  6,    // 0x10-0x1F
        8, 4,  6,  2,  -3, -3, -3, -3, -4, -5, -5, -6, -3, -3, -3, -3};  // 0x20-0x2F
    if (opcode < 0x30) {
        const int fixed = kFixed[opcode];
        if (fixed >= 0) return fixed;
        if (fixed == -1) return std::max<std::uint32_t>(in.u(2), 2) - 2;  // a region
        if (fixed == -2) return std::nullopt;                             // pixel patterns
        if (fixed == -3) return in.u(2);
        // Text: a position of 4, 1 or 2 bytes, then a counted string.
        in.skip(fixed == -4 ? 4 : fixed == -5 ? 1 : 2);
        return in.u(1);
    }
    if (opcode <= 0x6F) {
        const unsigned low = opcode & 0x0F;
        const std::uint64_t shape = opcode >= 0x60 ? 12 : 8, same = opcode >= 0x60 ? 4 : 0;
        return (low & 0x08) ? same : shape;
    }
    if (opcode <= 0x87) return (opcode & 0x08) ? 0 : std::max<std::uint32_t>(in.u(2), 2) - 2;
    if (opcode <= 0x8F) return 0;
    if (opcode == 0xA0) return 2;
    if (opcode == 0xA1) {  // a long comment: its kind, then its counted data
        in.skip(2);
        return in.u(2);
    }
    if ((opcode >= 0x92 && opcode <= 0x97) || (opcode >= 0x9C && opcode <= 0xAF)) return in.u(2);
    if (opcode >= 0xB0 && opcode <= 0xCF) return 0;
    if (opcode >= 0xD0 && opcode <= 0xFE) return in.u(4);
    if (!version2) return std::nullopt;
    if (opcode >= 0x0100 && opcode <= 0x7FFF) return std::uint64_t{opcode >> 8} * 2;
    if (opcode >= 0x8000 && opcode <= 0x80FF) return 0;
    if (opcode >= 0x8100) return in.u(4);
    return std::nullopt;
}

Refusal Pict(Bytes bytes) {
    // A 512-byte application header, the picture size and frame, then the version.
    constexpr std::size_t kVersionAt = 512 + 2 + 8;
    Cursor in(bytes, kVersionAt);
    const bool version2 = Cursor(bytes, kVersionAt).u(4) == 0x001102FFu;
    if (!version2 && in.u(2) != 0x1101u)
        return "its header is not that of a PICT picture this program can check";
    if (version2) in.skip(4);
    while (true) {
        if (version2 && in.has(1)) in.alignToWord();
        // The reader stops at the end of the file as at the end opcode.
        if (!in.has(1)) return std::nullopt;
        const unsigned opcode = in.u(version2 ? 2 : 1);
        if (!in.ok()) return kCutShort;
        if (opcode == 0xFF) return std::nullopt;
        if ((opcode >= 0x90 && opcode <= 0x91) || (opcode >= 0x98 && opcode <= 0x9B)) {
            if (Refusal bad = PixelOpcode(in, opcode)) return bad;
            continue;
        }
        const std::optional<std::uint64_t> length = OpcodeDataLength(in, opcode, version2);
        if (!length) return "it holds a drawing command this program cannot check";
        in.skip(*length);
        if (!in.ok()) return kCutShort;
    }
}

// ---- PSD ----

Refusal Psd(Bytes bytes) {
    Cursor in(bytes);
    if (in.u(4) != 0x38425053u) return "its header is not that of a PSD file";
    const std::uint32_t version = in.u(2);
    in.skip(6);
    const std::uint32_t channels = in.u(2), rows = in.u(4), columns = in.u(4), depth = in.u(2);
    in.skip(2);  // colour mode
    if (!in.ok()) return kCutShort;
    if (version != 1 && version != 2) return "it is of a PSD version this program cannot check";
    if (channels < 1 || channels > 56 || rows == 0 || columns == 0)
        return "its header declares no pixels or an impossible number of channels";
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        return "its header declares an unusual depth";
    in.skip(in.u(4));                                                          // colour mode data
    in.skip(in.u(4));                                                          // image resources
    in.skip(version == 2 ? std::uint64_t{in.u(4)} << 32 | in.u(4) : in.u(4));  // layers
    const std::uint32_t compression = in.u(2);
    if (!in.ok()) return kCutShort;
    if (compression == 0) return std::nullopt;  // raw rows: read, never unpacked
    if (compression != 1) return "its image data is compressed in a way this program cannot check";
    const std::uint64_t rowCount = std::uint64_t{channels} * rows;
    const int countBytes = version == 2 ? 4 : 2;
    if (!in.has(rowCount * countBytes)) return kCutShort;
    Cursor counts(bytes, in.at());
    in.skip(rowCount * countBytes);
    const std::size_t rowBytes =
        depth == 1 ? (std::size_t{columns} + 7) / 8 : std::size_t{columns} * (depth / 8);
    for (std::uint64_t row = 0; row < rowCount; ++row) {
        if (!PackedRowFits(in, counts.u(countBytes), rowBytes, 1))
            return in.ok() ? kRowPastItsEnd : kCutShort;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> RefusalForUnsafeReader(FREE_IMAGE_FORMAT format,
                                                  std::span<const std::uint8_t> bytes) {
    Refusal why;
    if (format == FIF_PICT) why = Pict(bytes);
    if (format == FIF_PSD) why = Psd(bytes);
    if (!why) return std::nullopt;
    return "the image library's reader is not safe for this file: " + *why;
}

}  // namespace pimo::imagelib
