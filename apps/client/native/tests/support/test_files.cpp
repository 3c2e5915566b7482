/*
 * Gives tests facts about the process and files. It counts the entries of /proc/self/fd, reads
 * whole files, and turns script bytes into a quoted SHA-256 base64 source.
 */
#include "support/test_files.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace test_support {

std::size_t open_descriptors() {
  // The iteration's own directory descriptor shows up in the listing, so compare counts taken the
  // same way.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::string file_contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string script_hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // 32 digest bytes encode to 44 base64 characters plus a terminating NUL, which fits in 64.
  unsigned char text[64];
  int length = EVP_EncodeBlock(text, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), length) + "'";
}

}  // namespace test_support
