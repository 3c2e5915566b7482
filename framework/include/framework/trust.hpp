#pragma once
// The roots that the native TLS clients trust: the Mozilla set embedded at build time, plus the
// test roots of a development build. The system's own trust settings are never consulted.

#include <string_view>

using X509_STORE = struct x509_store_st;

namespace framework {

// Concatenated PEM certificates, for CURLOPT_CAINFO_BLOB or an X509_STORE.
std::string_view trusted_roots_pem();

// The same roots parsed once for the process, for SSL_CTX_set1_cert_store (which takes its own
// reference). Null when they could not be parsed. Parsing the whole set allocates a few hundred
// thousand times, so every TLS context shares this one store instead of reading the set again.
X509_STORE* trusted_roots_store();

}  // namespace framework
