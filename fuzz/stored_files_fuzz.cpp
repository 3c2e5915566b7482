// "computer.json" and "computer-install.json" as found on disk: read, turned into a connection
// with or without a credential in the secure store, migrated, and the installation id resolved.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "computer_companion/storage.hpp"

using namespace corvanta::computer_companion;
namespace fs = std::filesystem;

namespace {

// Aborts rather than returning, so the fuzzer records any broken property as a crash.
void check(bool condition) {
  if (!condition) std::abort();
}

// Keeps credentials in a map for one input only: write overwrites an existing account, and remove
// on an absent account still reports success.
class MemoryKeychain : public Keychain {
 public:
  std::optional<std::string> read(const std::string& account) override {
    auto found = items.find(account);
    return found == items.end() ? std::nullopt : std::optional(found->second);
  }
  framework::Status write(const std::string& account, const std::string& secret) override {
    items[account] = secret;
    return framework::success();
  }
  framework::Status remove(const std::string& account) override {
    items.erase(account);
    return framework::success();
  }
  std::map<std::string, std::string> items;
};

// Makes the temporary directory once per process; the returned "data" subfolder does not exist
// until put creates it.
const fs::path& folder() {
  static const fs::path path = [] {
    char name[] = "/tmp/stored-files-fuzz-XXXXXX";
    check(mkdtemp(name) != nullptr);
    return fs::path(name) / "data";
  }();
  return path;
}

// Truncates any earlier content, so the file holds exactly the given bytes.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the case and the remaining bytes become the file content.
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path& dir = folder();
  std::error_code ignored;
  // Clearing the folder stops files or migrations from one input leaking into the next; the error
  // is ignored because the folder is absent on the first run.
  fs::remove_all(dir, ignored);

  // With an odd selector such as 0x03, only the installation id is tested: it must be non-empty
  // and the same on a second call.
  if (data[0] & 1) {
    put(install_file(dir), bytes);
    auto id = install_id(dir);
    check(id && !id.value().empty());
    auto again = install_id(dir);
    check(again && again.value() == id.value());
    return 0;
  }

  put(connection_file(dir), bytes);
  MemoryKeychain keychain;
  // Bit 2 seeds a credential under account "c1" before the connection is read.
  if (data[0] & 2) keychain.items["c1"] = "stored-credential";
  auto connection = stored_connection(dir, keychain);
  // Files the reader rejects are acceptable; only accepted connections must hold these properties.
  if (!connection) return 0;
  check(!connection->connection_id.empty() && !connection->credential.empty());
  // After a read the file no longer holds the credential, and reads back as the same connection.
  auto file = read_json(connection_file(dir));
  check(file && !file->contains("credential"));
  auto reread = stored_connection(dir, keychain);
  check(reread && *reread == *connection);
  return 0;
}
