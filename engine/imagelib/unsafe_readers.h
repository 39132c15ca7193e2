#pragma once
// Files for the image library's readers that write outside their buffers.
// The PICT and PSD readers (3.18) unpack PackBits rows without checking that
// a run stays inside its row: a crafted file writes past the bitmap, and a
// small overrun does not even crash, so the damaged image is then written
// out as if nothing had happened. Their files are walked here, by our own
// reading, before the library sees a byte; whatever the walk cannot vouch
// for is refused, in the decoder process and in this one alike.

#include <FreeImage.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pimo::imagelib {

/// Why the library's reader of `format` must not be given `bytes`, or
/// nothing when it may (every format but PICT and PSD; a PICT or PSD file
/// whose structure is sound and whose every packed row unpacks inside its
/// row). Never reads outside `bytes`.
std::optional<std::string> RefusalForUnsafeReader(FREE_IMAGE_FORMAT format,
                                                  std::span<const std::uint8_t> bytes);

}  // namespace pimo::imagelib
