/*
 * Hashes a buffer in one call to OpenSSL's EVP interface and spells the digest as hex text,
 * throwing std::runtime_error if OpenSSL reports failure.
 */
#include "formats/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace retrace {

std::string sha256_hex(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3f becomes "3f".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace retrace
