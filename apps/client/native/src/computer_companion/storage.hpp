#pragma once
// The stored relay connection and the installation id, in the companion's data folder: a paired
// computer resumes its relay session after a restart without asking the user again. The relay
// credential lives only in the secure store (Keychain); "computer.json" holds the rest. Nothing is
// cached: every call reads the files (and the store) again. Calls block briefly; any thread.

#include <filesystem>
#include <framework/result.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "computer_companion/keychain.hpp"

namespace corvanta::computer_companion {

using json = nlohmann::json;

inline constexpr const char* executor_version = "0.5.1";
inline constexpr int relay_protocol_version = 2;

struct Connection {
  std::string connection_id;
  std::string credential;
  std::string profile_id;
  std::string websocket_url;
  std::string coordinator_origin;
  std::string install_id;

  // Reads a parsed "computer.json"; the credential comes from the file's "credential" when it
  // has one, else from `credential_of` the connection id.
  static std::optional<Connection> from_value(
      const json& value, const std::function<std::optional<std::string>(const std::string&)>& credential_of);
  // The object of "computer.json": everything but the credential.
  json to_value() const;
  bool operator==(const Connection&) const = default;
};

// Writes a private JSON file: folder 0700, file 0600, pretty with sorted keys, through a
// "json.tmp" sibling renamed over the target.
framework::Status write_private(const std::filesystem::path& path, const json& value);
// Exactly one JSON value from the file, or nothing on any failure.
std::optional<json> read_json(const std::filesystem::path& path);

std::filesystem::path connection_file(const std::filesystem::path& data_dir);
std::filesystem::path install_file(const std::filesystem::path& data_dir);

// The valid stored connection, if any. A credential still found in the file is moved into the
// secure store, and the file rewritten without it.
std::optional<Connection> stored_connection(const std::filesystem::path& data_dir, Keychain& keychain);
// Secure store first, then the file, so a file never names a missing credential.
framework::Status store_connection(const std::filesystem::path& data_dir, Keychain& keychain,
                                   const Connection& connection);
// Removes the file and its credential; reports nothing.
void remove_stored_connection(const std::filesystem::path& data_dir, Keychain& keychain);
// The installation id, made and stored at the first call.
framework::Result<std::string> install_id(const std::filesystem::path& data_dir);

// 32 lowercase hexadecimal digits of a random version-4 UUID.
std::string new_install_id();

}  // namespace corvanta::computer_companion
