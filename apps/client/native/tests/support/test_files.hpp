#pragma once
// Small readings shared by the client's tests: the descriptors this process holds, a file's
// bytes, and the policy source that allows a script.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// How many file descriptors this process holds open.
std::size_t open_descriptors();

// A file's bytes; empty when it cannot be read.
std::string file_contents(const std::filesystem::path& path);

// The Content-Security-Policy source that allows a script of these bytes: 'sha256-<base64>'.
std::string script_hash_source(std::string_view bytes);

}  // namespace test_support
