#pragma once
// Float planes for the butteraugli metric: rows padded to whole vectors of
// the widest instruction set, so that a kernel may load and store full
// vectors past the last pixel of a row without leaving its storage.

#include <hwy/aligned_allocator.h>

#include <array>
#include <cstddef>
#include <new>

namespace pimo::butteraugli {

class Plane {
  public:
    /// Floats a row holds beyond its pixels, at least: a full vector of the
    /// widest target, so that row loops need no scalar remainder.
    static constexpr std::size_t kRowSlack = 16;

    Plane() = default;
    Plane(unsigned width, unsigned height) { resize(width, height); }

    /// Makes the plane `width` x `height`, keeping its storage when it is
    /// large enough; the values are unspecified.
    void resize(unsigned width, unsigned height) {
        const std::size_t stride = (width + kRowSlack + 15) / 16 * 16;
        const std::size_t needed = stride * height;
        if (needed > m_capacity) {
            m_data = hwy::AllocateAligned<float>(needed);
            if (!m_data) throw std::bad_alloc();
            m_capacity = needed;
        }
        m_width = width;
        m_height = height;
        m_stride = stride;
    }

    unsigned width() const { return m_width; }
    unsigned height() const { return m_height; }
    std::size_t stride() const { return m_stride; }
    float* row(std::size_t y) { return m_data.get() + y * m_stride; }
    const float* row(std::size_t y) const { return m_data.get() + y * m_stride; }
    /// Bytes held, for the memory figures.
    std::size_t capacityBytes() const { return m_capacity * sizeof(float); }

  private:
    hwy::AlignedFreeUniquePtr<float[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_stride = 0;
    unsigned m_width = 0, m_height = 0;
};

/// Three planes of one image: red, green, blue or the metric's X, Y, B.
using Planes3 = std::array<Plane, 3>;

inline void Resize(Planes3& planes, unsigned width, unsigned height) {
    for (Plane& plane : planes) plane.resize(width, height);
}

}  // namespace pimo::butteraugli
