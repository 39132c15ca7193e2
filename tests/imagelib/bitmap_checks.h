#pragma once
// Checks shared by the decoder tests: that two bitmaps are the same as far as
// the engine can tell, and the library's messages collected while a decode runs.

#include <FreeImage.h>

#include <string>

#include "engine/imagelib/freeimage_ext.h"

namespace pimo::test {

/// The same bitmap as far as the engine can tell: kind, shape, every pixel
/// byte (row padding included), palette, transparency, background colour,
/// resolution, profile, every metadata tag and the carried facts.
void ExpectSameBitmap(FIBITMAP* a, FIBITMAP* b);

/// Collects this thread's library messages while alive, one per line.
class LibraryMessageLog {
  public:
    LibraryMessageLog();
    ~LibraryMessageLog();
    LibraryMessageLog(const LibraryMessageLog&) = delete;
    LibraryMessageLog& operator=(const LibraryMessageLog&) = delete;
    const std::string& text() const { return m_text; }

  private:
    std::string m_text;
    imagelib::OutputMessageHandler m_previous;
};

}  // namespace pimo::test
