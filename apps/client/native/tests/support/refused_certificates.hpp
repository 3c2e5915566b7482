#pragma once
// Server certificates that the client must refuse, made at test time by openssl: one that chains
// to a root the client does not trust, and one from the trusted development root that names
// another host than the loopback address the client connects to.

#include <filesystem>

#include "support/test_relay.hpp"

namespace relay_test {

struct RefusedCertificates {
  ServerCertificate untrusted_root;
  ServerCertificate other_host;
};

// Makes both in `folder`; fails the test (and gives empty paths) when openssl cannot.
RefusedCertificates make_refused_certificates(const std::filesystem::path& folder);

}  // namespace relay_test
