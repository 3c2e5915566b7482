#pragma once
// The roots that the native TLS clients trust: the Mozilla set embedded at build time, plus the
// test roots of a development build. The system's own trust settings are never consulted.

#include <string_view>

namespace framework {

// Concatenated PEM certificates, for CURLOPT_CAINFO_BLOB or an X509_STORE.
std::string_view trusted_roots_pem();

}  // namespace framework
