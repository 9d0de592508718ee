/*
 * Computes SHA-256 through an OpenSSL digest context that each object owns behind a void pointer.
 * update() feeds the context, and digest() finishes a copy of it, so more bytes can follow. A
 * moved-from object holds null until it is assigned to again.
 */
#include "support/sha256.hpp"

#include <openssl/evp.h>

#include <new>

namespace morvel {

namespace {

EVP_MD_CTX* as_ctx(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

EVP_MD_CTX* new_ctx() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) {
        throw std::bad_alloc();
    }
    return ctx;
}

// OpenSSL fails these only when it cannot allocate.
void check(int ok) {
    if (ok != 1) {
        throw std::bad_alloc();
    }
}

}  // namespace

Sha256::Sha256() : ctx_(new_ctx()) {
    check(EVP_DigestInit_ex(as_ctx(ctx_), EVP_sha256(), nullptr));
}

Sha256::Sha256(const Sha256& other) : ctx_(new_ctx()) {
    check(EVP_MD_CTX_copy_ex(as_ctx(ctx_), as_ctx(other.ctx_)));
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) {
        // A moved-from target has no context to copy into, so it gets a new one first.
        if (ctx_ == nullptr) {
            ctx_ = new_ctx();
        }
        check(EVP_MD_CTX_copy_ex(as_ctx(ctx_), as_ctx(other.ctx_)));
    }
    return *this;
}

Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) {
    other.ctx_ = nullptr;
}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(as_ctx(ctx_));
        ctx_ = other.ctx_;
        other.ctx_ = nullptr;
    }
    return *this;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(as_ctx(ctx_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // An empty span may carry a null pointer, and it adds nothing to the digest.
    if (bytes.empty()) {
        return;
    }
    check(EVP_DigestUpdate(as_ctx(ctx_), bytes.data(), bytes.size()));
}

Sha256Digest Sha256::digest() const {
    // A finished context takes no further updates, so the copy is spent instead.
    Sha256 copy(*this);
    Sha256Digest out{};
    unsigned int n = 0;
    check(EVP_DigestFinal_ex(as_ctx(copy.ctx_), out.data(), &n));
    return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 h;
    h.update(bytes);
    return h.digest();
}

}  // namespace morvel
