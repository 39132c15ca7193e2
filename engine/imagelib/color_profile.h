#pragma once
// Colours as a colour-managed viewer shows them. A bitmap may carry an ICC
// profile that says its numbers are not sRGB (Adobe RGB from a camera,
// Display P3 from a phone): dropping that profile without converting the
// numbers changes every colour the viewer shows, and comparing such pixels
// as if they were sRGB misjudges what the viewer sees.

#include "engine/imagelib/handles.h"

namespace pimo::imagelib {

/// Whether `bitmap` carries an RGB ICC profile that shows its colours
/// otherwise than sRGB does (by more than a rounding step on a grid of test
/// colours). False for no bitmap, no profile, an sRGB profile, a grey or
/// CMYK profile, or a profile that does not read.
bool HasNonSrgbProfile(FIBITMAP* bitmap);

/// Converts the colours of `bitmap` from its ICC profile to sRGB in place and
/// removes the profile, so that a viewer shows the same colours without it.
/// Takes 24- and 32-bit bitmaps (alpha kept as it is) and palette bitmaps
/// (the palette converted). Does nothing and returns false when the bitmap
/// has no profile that HasNonSrgbProfile names, or has another layout.
bool ConvertProfileToSrgb(FIBITMAP* bitmap);

}  // namespace pimo::imagelib
