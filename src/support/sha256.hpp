// SHA-256 with a running state that can be copied, so that a digest of everything so far
// can be taken while hashing goes on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace morvel {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
  public:
    Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    ~Sha256();

    void update(std::span<const std::uint8_t> bytes);
    // The digest of every byte given so far. The running state is left as it was.
    Sha256Digest digest() const;

  private:
    void* ctx_ = nullptr;  // EVP_MD_CTX
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

}  // namespace morvel
