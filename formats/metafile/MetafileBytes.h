// Bounded little-endian access to the bytes of a metafile record.
//
// Every field of a metafile is read through a ByteView. A read that would fall outside the view
// answers 0 instead of touching memory, so a record whose counts lie about its size can never
// make the player read past its buffer; the front ends still check sizes first (each record's
// minimum, then its counts), so that such a record is skipped instead of being drawn from zeros.
#pragma once

#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace metafile {

class ByteView {
  public:
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    // True when [offset, offset + count) lies inside the view, without overflow.
    bool Has(size_t offset, size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    // The part [offset, offset + count), cut to what exists.
    ByteView Sub(size_t offset, size_t count) const {
        if (offset > size_) return {};
        if (count > size_ - offset) count = size_ - offset;
        return {data_ + offset, count};
    }

    uint8_t U8(size_t at) const { return at < size_ ? data_[at] : 0; }
    uint16_t U16(size_t at) const {
        return Has(at, 2) ? qFromLittleEndian<uint16_t>(data_ + at) : 0;
    }
    int16_t I16(size_t at) const { return int16_t(U16(at)); }
    uint32_t U32(size_t at) const {
        return Has(at, 4) ? qFromLittleEndian<uint32_t>(data_ + at) : 0;
    }
    int32_t I32(size_t at) const { return int32_t(U32(at)); }
    float F32(size_t at) const {
        const uint32_t bits = U32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace metafile
