/*
 * Makes the two refused server certificates by running the openssl command line through the shell.
 * A throwaway root signs a loopback certificate, and the development root from the repository
 * signs one for other names. Each leaf is concatenated with its root into a chain file, and those
 * paths are handed to the relay server.
 */
#include "support/refused_certificates.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace relay_test {

namespace {

namespace fs = std::filesystem;

bool openssl(const std::string& arguments) {
  // Output is discarded and success means exit status zero. Arguments pass through the shell
  // unquoted, so the paths must not contain spaces.
  return std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A server certificate for `names` (subjectAltName entries) signed by the CA given.
bool sign_server(const fs::path& folder, const std::string& name, const std::string& names, const fs::path& ca,
                 const fs::path& ca_key) {
  // The key, request and extension files for `name` sit side by side in `folder`. The leaf is a
  // two-day P-256 certificate, marked as not a CA and for server use, with a random serial.
  const fs::path key = folder / (name + ".key"), request = folder / (name + ".csr"), extensions = folder / (name + ".ext");
  std::ofstream(extensions) << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  return openssl("req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name + " -keyout " +
                 key.string() + " -out " + request.string()) &&
         openssl("x509 -req -in " + request.string() + " -CA " + ca.string() + " -CAkey " + ca_key.string() +
                 " -set_serial 0x" + std::to_string(std::rand() + 1) + " -days 2 -extfile " + extensions.string() +
                 " -out " + (folder / (name + ".pem")).string());
}

std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

RefusedCertificates make_refused_certificates(const fs::path& folder) {
  fs::create_directories(folder);
  const char* repo = std::getenv("CORVANTA_REPO_ROOT");
  // The trusted root comes from dev/certs under CORVANTA_REPO_ROOT, or under the working directory
  // when that variable is unset.
  const fs::path trusted = fs::path(repo ? repo : ".") / "dev/certs";
  const fs::path root = folder / "untrusted-root.pem", root_key = folder / "untrusted-root.key";
  // The steps run in order, and && stops at the first failure.
  bool made = openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                      "'/CN=Untrusted test root' -keyout " + root_key.string() + " -out " + root.string()) &&
              sign_server(folder, "untrusted", "IP:127.0.0.1,DNS:localhost", root, root_key) &&
              sign_server(folder, "other-host", "DNS:coordinator.invalid,IP:127.0.0.2", trusted / "test-root.pem",
                          trusted / "test-root.key");
  // EXPECT_TRUE does not stop the test. The test goes on with empty paths, and a TestServer given
  // an empty chain file serves without TLS.
  EXPECT_TRUE(made) << "openssl could not make the test certificates in " << folder;
  if (!made) return {};
  // The whole chain goes to the client, so only the root it does not trust is wrong with it.
  std::ofstream(folder / "untrusted-chain.pem") << contents(folder / "untrusted.pem") << contents(root);
  std::ofstream(folder / "other-host-chain.pem") << contents(folder / "other-host.pem") << contents(trusted / "test-root.pem");
  return {{(folder / "untrusted-chain.pem").string(), (folder / "untrusted.key").string()},
          {(folder / "other-host-chain.pem").string(), (folder / "other-host.key").string()}};
}

}  // namespace relay_test
