// SHA-256 (FIPS 180-4), for the journal's chain of lines and the fingerprint of a
// workbook. Small and portable; not made for speed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tu {

class Sha256 {
  public:
    Sha256();
    void add(std::string_view bytes);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 32> finish();

  private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buf_{};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

// The digest of `bytes` as 64 lowercase hex digits.
std::string sha256Hex(std::string_view bytes);
// The same of the digest `Sha256::finish` gave.
std::string hexDigest(const std::array<uint8_t, 32>& digest);

}  // namespace tu
