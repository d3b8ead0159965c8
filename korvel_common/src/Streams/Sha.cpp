/*
 * Wraps three mbedtls digests behind the MHash calls, one class per digest with the same shape.
 * The constructor allocates a Context and starts a hash, Update feeds bytes into it, Finish writes
 * the digest, and Reset starts a new hash in the same Context. The destructor releases the mbedtls
 * state before the memory that holds it.
 */
#include "Streams/Sha.h"

#include "Foundation/KVException.h"

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

// --- Sha1 ---

struct Sha1::Context
{
    mbedtls_sha1_context c;
};

Sha1::Sha1() : context_(new Context)
{
    mbedtls_sha1_init(&context_->c);
    mbedtls_sha1_starts_ret(&context_->c);
}

Sha1::~Sha1()
{
    mbedtls_sha1_free(&context_->c);
    delete context_;
}

void Sha1::Update(const uint8_t* data, uint32_t length)
{
    // An empty update leaves the hash as it is, and data is not looked at, so it may be null then.
    if (length)
        mbedtls_sha1_update_ret(&context_->c, data, length);
}

void Sha1::Finish(uint8_t* out, uint32_t outLength)
{
    // This check comes first because the library writes 20 bytes without knowing outLength. A
    // throw here leaves the running hash as it was.
    if (outLength < 20)
        throw KVException("Too small output size for SHA1");
    mbedtls_sha1_finish_ret(&context_->c, out);
}

void Sha1::Reset() { mbedtls_sha1_starts_ret(&context_->c); }

// --- Sha256 ---

struct Sha256::Context
{
    mbedtls_sha256_context c;
};

Sha256::Sha256() : context_(new Context)
{
    mbedtls_sha256_init(&context_->c);
    // The 0 selects SHA-256; a 1 would select SHA-224. Reset has to pass the same value.
    mbedtls_sha256_starts_ret(&context_->c, 0);
}

Sha256::~Sha256()
{
    mbedtls_sha256_free(&context_->c);
    delete context_;
}

void Sha256::Update(const uint8_t* data, uint32_t length)
{
    if (length)
        mbedtls_sha256_update_ret(&context_->c, data, length);
}

void Sha256::Finish(uint8_t* out, uint32_t outLength)
{
    if (outLength < 32)
        throw KVException("Too small output size for SHA256");
    mbedtls_sha256_finish_ret(&context_->c, out);
}

void Sha256::Reset() { mbedtls_sha256_starts_ret(&context_->c, 0); }

// --- Sha512 ---

struct Sha512::Context
{
    mbedtls_sha512_context c;
};

Sha512::Sha512() : context_(new Context)
{
    mbedtls_sha512_init(&context_->c);
    // The 0 selects SHA-512 rather than SHA-384, here and in Reset.
    mbedtls_sha512_starts_ret(&context_->c, 0);
}

Sha512::~Sha512()
{
    mbedtls_sha512_free(&context_->c);
    delete context_;
}

void Sha512::Update(const uint8_t* data, uint32_t length)
{
    if (length)
        mbedtls_sha512_update_ret(&context_->c, data, length);
}

void Sha512::Finish(uint8_t* out, uint32_t outLength)
{
    // A size of 63 throws and 64 passes; in a larger buffer the bytes after the 64th are left
    // alone.
    if (outLength < 64)
        throw KVException("Too small output size for SHA512");
    mbedtls_sha512_finish_ret(&context_->c, out);
}

void Sha512::Reset() { mbedtls_sha512_starts_ret(&context_->c, 0); }
