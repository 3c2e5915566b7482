/*
 * Keeps the paired connection and the installation id as private JSON files in the data folder,
 * with the credential in the keychain. write_private and read_json are the file steps beneath
 * every other function. stored_connection and store_connection order the file and keychain steps:
 * a credential is moved out of an older file, and a replaced connection's keychain item is removed
 * only once the new file is in place. install_id reuses a stored id or writes a fresh one.
 */
#include "computer_companion/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "computer_companion/json_fields.hpp"

namespace corvanta::computer_companion {

namespace fs = std::filesystem;

namespace {

framework::Error system_error(int code) { return framework::Error{std::generic_category().message(code)}; }

// Owns one descriptor and closes it when destroyed, unless release has handed it out; -1 means
// none is held.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so it loops; an interrupted call is retried, and a write
// of zero bytes is reported as EIO instead of looping again.
framework::Status write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error(errno);
    if (n == 0) return system_error(EIO);
    written += static_cast<std::size_t>(n);
  }
  return framework::success();
}

// The id of whatever file is there, even one that Connection::from_value would reject, so its
// keychain item can still be found.
std::optional<std::string> stored_connection_id(const fs::path& data_dir) {
  auto value = read_json(connection_file(data_dir));
  if (!value) return std::nullopt;
  return text_member(*value, "connectionId");
}

}  // namespace

fs::path connection_file(const fs::path& data_dir) { return data_dir / "computer.json"; }
fs::path install_file(const fs::path& data_dir) { return data_dir / "computer-install.json"; }

framework::Status write_private(const fs::path& path, const json& value) {
  fs::path folder = path.parent_path();
  if (folder.empty() || !path.has_filename()) return framework::Error{"Invalid path"};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return framework::Error{ec.message()};
  // Set to owner-only every time, even for a folder that already existed.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return framework::Error{ec.message()};

  fs::path temporary = path;
  // Example: "computer.json" becomes "computer.json.tmp" in the same folder, so the rename stays
  // within one folder.
  temporary.replace_extension("json.tmp");
  std::string bytes;
  try {
    // dump can throw, for instance on a string that is not valid UTF-8; that becomes an error
    // before any file is touched.
    bytes = value.dump(2);
  } catch (const json::exception& failure) {
    return framework::Error{failure.what()};
  }

  // Created private from the start, so no other user can open it before the mode is set.
  Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() < 0) return system_error(errno);
  // A failed write (a full disk, say) leaves the earlier file as it was and no partial copy.
  auto abandon = [&](framework::Status status) {
    // Closes only if no earlier step has released the descriptor, so a failed close or rename does
    // not close it twice.
    if (file.get() >= 0) ::close(file.release());
    ::unlink(temporary.c_str());
    return status;
  };
  if (auto status = write_all(file.get(), bytes); !status) return abandon(status);
  // open applies 0600 only when it creates the file; a leftover temporary keeps its old mode
  // without this.
  if (::fchmod(file.get(), 0600) != 0) return abandon(system_error(errno));
  if (::fsync(file.get()) != 0) return abandon(system_error(errno));
  if (::close(file.release()) != 0) return abandon(system_error(errno));
  // rename replaces the target in one step, so a reader sees the old file or the whole new one.
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(system_error(errno));
  return framework::success();
}

std::optional<json> read_json(const fs::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // Parsed without exceptions: empty or malformed content gives a discarded value, which becomes
  // nothing.
  json value = json::parse(bytes, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Connection> Connection::from_value(
    const json& value, const std::function<std::optional<std::string>(const std::string&)>& credential_of) {
  // A file from another executor or protocol version counts as no stored connection.
  if (text_member(value, "executorVersion") != executor_version) return std::nullopt;
  const json* protocol = member(value, "protocolVersion");
  if (!protocol || signed_integer(*protocol) != relay_protocol_version) return std::nullopt;

  Connection connection;
  auto id = non_empty_text(value, "connectionId");
  if (!id) return std::nullopt;
  connection.connection_id = *id;

  auto credential = non_empty_text(value, "credential");
  // credential_of is asked only when the file has no non-empty credential; an empty answer is
  // refused as well.
  if (!credential) {
    credential = credential_of(*id);
    if (!credential || credential->empty()) return std::nullopt;
  }
  connection.credential = *credential;

  // Each of the four remaining fields must be present and non-empty, set through its member
  // pointer; one missing field rejects the whole file.
  for (auto [key, field] : {std::pair{"profileId", &Connection::profile_id},
                            std::pair{"websocketUrl", &Connection::websocket_url},
                            std::pair{"coordinatorOrigin", &Connection::coordinator_origin},
                            std::pair{"installId", &Connection::install_id}}) {
    auto text = non_empty_text(value, key);
    if (!text) return std::nullopt;
    connection.*field = *text;
  }
  return connection;
}

json Connection::to_value() const {
  return json{{"connectionId", connection_id},   {"coordinatorOrigin", coordinator_origin},
              {"executorVersion", executor_version}, {"installId", install_id},
              {"profileId", profile_id},         {"protocolVersion", relay_protocol_version},
              {"websocketUrl", websocket_url}};
}

std::optional<Connection> stored_connection(const fs::path& data_dir, Keychain& keychain) {
  auto value = read_json(connection_file(data_dir));
  if (!value) return std::nullopt;
  auto connection =
      Connection::from_value(*value, [&keychain](const std::string& account) { return keychain.read(account); });
  if (!connection) return std::nullopt;
  // An older file may still carry the credential: the secure store is its only proper place.
  if (non_empty_text(*value, "credential")) {
    if (keychain.write(connection->connection_id, connection->credential)) {
      (void)write_private(connection_file(data_dir), connection->to_value());
    }
  }
  return connection;
}

framework::Status store_connection(const fs::path& data_dir, Keychain& keychain, const Connection& connection) {
  auto previous = stored_connection_id(data_dir);
  if (auto status = keychain.write(connection.connection_id, connection.credential); !status) return status;
  if (auto status = write_private(connection_file(data_dir), connection.to_value()); !status) {
    // No file will name the new item; the earlier connection keeps its own.
    if (previous != connection.connection_id) (void)keychain.remove(connection.connection_id);
    return status;
  }
  // An unchanged id is not removed, since its item was just overwritten.
  if (previous && *previous != connection.connection_id) (void)keychain.remove(*previous);
  return framework::success();
}

void remove_stored_connection(const fs::path& data_dir, Keychain& keychain) {
  auto previous = stored_connection_id(data_dir);
  std::error_code ignored;
  fs::remove(connection_file(data_dir), ignored);
  // The id was read before the file went, as nothing names the item afterwards.
  if (previous) (void)keychain.remove(*previous);
}

framework::Result<std::string> install_id(const fs::path& data_dir) {
  if (auto value = read_json(install_file(data_dir))) {
    // A missing file or an empty id makes a new id.
    if (auto id = non_empty_text(*value, "installId")) return *id;
  }
  std::string id = new_install_id();
  if (auto status = write_private(install_file(data_dir), json{{"installId", id}}); !status) {
    return framework::Error{status.error()};
  }
  return id;
}

std::string new_install_id() {
  boost::uuids::random_generator generate;
  boost::uuids::uuid uuid = generate();
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  // Each of the 16 bytes gives two digits, high four bits first, so the text is 32 characters.
  for (auto byte : uuid) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

}  // namespace corvanta::computer_companion
