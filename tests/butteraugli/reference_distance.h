#pragma once
// Our butteraugli distance of a pair and the JPEG XL library's, which
// defines it; a failure to compute either is a test failure.

#include <vector>

#include "engine/butteraugli/butteraugli.h"
#include "tests/support/image_pairs.h"

namespace pimo::test {

/// The library's map of the whole pair in one call (row by row into `map`
/// when given), and its score as the program computes it, at the program's
/// viewing conditions.
butteraugli::Distance LibraryDistance(const ImagePair& pair, std::vector<float>* map = nullptr);

/// Ours, with `settings`.
butteraugli::Distance OurDistance(const ImagePair& pair, const butteraugli::Settings& settings = {},
                                  std::vector<float>* map = nullptr);

}  // namespace pimo::test
