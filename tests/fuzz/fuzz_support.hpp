#pragma once
// Shared pieces of the fuzz targets: the JSON layer's UTF-8 check, which callers guarantee, JSON
// text that reads back to the same value, and a small byte-driven chooser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/utf8.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace tovik::fuzz {

// JSON text that reads back to an equal value (a Float keeps a fraction or an exponent).
inline std::string to_json(const JsonValue& value) { return json_text(value, FloatForm::RoundTrip); }

// Hands out the bytes of the input one by one; zeros once they run out.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }
    bool empty() const { return pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace tovik::fuzz
