/*
 * Reads and writes length-prefixed JSON frames. read_frame pulls the 4-byte header through
 * read_exactly, checks it against the limit before allocating the body, and then parses the body.
 * encode_frame_body serialises the value and applies the size limit, and encode_frame prepends the
 * length. The two write_frame overloads send those bytes either by looping send on a socket or
 * through fwrite and fflush on a stream held by StdoutLock.
 */
#include "browser_bridge/frame.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <framework/json_depth.hpp>

#include "browser_bridge/socket.hpp"

namespace corvanta::browser_bridge {

namespace {

#ifdef MSG_NOSIGNAL
// With MSG_NOSIGNAL, a send to a closed peer fails with EPIPE instead of raising SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // broken pipes are ignored process-wide at start-up
#endif

// Reads exactly `size` bytes; a short stream is an error.
framework::Status read_exactly(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  // A short read only advances `done`, an interrupted read is retried, and any other failure ends
  // the loop.
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return framework::Error{"Bridge stream ended"};
    } else if (errno != EINTR) {
      return system_error("read");
    }
  }
  return framework::success();
}

}  // namespace

framework::Result<nlohmann::json> read_frame(int fd) {
  // The raw bytes are copied straight into the integer, so the length is taken in host byte order.
  std::uint32_t length = 0;
  if (auto header = read_exactly(fd, reinterpret_cast<char*>(&length), sizeof length); !header)
    return framework::Error{header.error()};
  // A header of 40000 is refused here before any body is allocated or read; 32768 is still
  // accepted.
  if (length == 0 || length > MAX_FRAME_BYTES) return framework::Error{"Invalid bridge frame size"};
  std::string body(length, '\0');
  if (auto read = read_exactly(fd, body.data(), body.size()); !read) return framework::Error{read.error()};
  // A discarded value marks a body that did not parse as a single JSON value.
  auto value = framework::parse_json(body);
  if (value.is_discarded()) return framework::Error{"Invalid bridge frame JSON"};
  return value;
}

framework::Result<std::string> encode_frame_body(const nlohmann::json& value) {
  std::string body;
  try {
    body = value.dump();
  } catch (const nlohmann::json::exception&) {
    // Only text that is not UTF-8 fails to serialise.
    return framework::Error{"Invalid bridge frame JSON"};
  }
  // The check is made on the compact text: a 32769-byte body fails here, before any byte is sent.
  if (body.size() > MAX_FRAME_BYTES) return framework::Error{"Bridge frame too large"};
  return body;
}

framework::Result<std::string> encode_frame(const nlohmann::json& value) {
  auto body = encode_frame_body(value);
  if (!body) return framework::Error{body.error()};
  // This cannot truncate, because the body is at most MAX_FRAME_BYTES.
  auto length = static_cast<std::uint32_t>(body.value().size());
  // The four zero bytes are overwritten by the length. For example, a 7-byte body gives the header
  // 07 00 00 00 on a little-endian machine.
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  frame += body.value();
  return frame;
}

framework::Status write_frame(int socket_fd, const nlohmann::json& value) {
  auto encoded = encode_frame(value);
  if (!encoded) return framework::Error{encoded.error()};
  const std::string& frame = encoded.value();
  std::size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = ::send(socket_fd, frame.data() + sent, frame.size() - sent, SEND_FLAGS);
    // Partial sends advance `sent` and EINTR retries, so the whole frame goes out or an error is
    // returned.
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return system_error("send");
    }
  }
  return framework::success();
}

// The stdio lock is held for the object's lifetime, so whole frames from this holder do not
// interleave with other stdio writers on the same stream.
StdoutLock::StdoutLock(std::FILE* stream) : stream_(stream) { ::flockfile(stream_); }

StdoutLock::~StdoutLock() { ::funlockfile(stream_); }

framework::Status write_frame(StdoutLock& out, const nlohmann::json& value) {
  auto body = encode_frame_body(value);
  if (!body) return framework::Error{body.error()};
  auto length = static_cast<std::uint32_t>(body.value().size());
  std::FILE* stream = out.stream();
  // A short write of either part, or a failed flush, is reported as one write error. The flush
  // makes the frame leave the buffer before the call returns.
  if (std::fwrite(&length, sizeof length, 1, stream) != 1 ||
      std::fwrite(body.value().data(), 1, body.value().size(), stream) != body.value().size() ||
      std::fflush(stream) != 0)
    return system_error("write");
  return framework::success();
}

}  // namespace corvanta::browser_bridge
