#pragma once
// Bridge frames: a 4-byte length in the machine's byte order, then 1 to 32768 bytes of one JSON
// value. Chrome's native messaging uses the same framing on the host's standard streams, so both
// links of My Browser read and write through these routines. Frames written hold compact JSON with
// sorted keys; frames read may hold blanks around their value.
//
// The routines keep no state. A frame must not interleave with another writer's: on a socket the
// caller holds the peer's writing lock, and standard output is held by one thread (StdoutLock).

#include <cstdint>
#include <cstdio>
#include <framework/result.hpp>
#include <nlohmann/json.hpp>
#include <string>

namespace corvanta::browser_bridge {

inline constexpr std::uint32_t MAX_FRAME_BYTES = 32768;

// Reads one frame from a blocking descriptor (socket, pipe, standard input). End of stream, a
// read error or a receive time-out is an error, and so is a length of 0 or above the limit
// ("Invalid bridge frame size", nothing further read) or a body that is not exactly one JSON value.
framework::Result<nlohmann::json> read_frame(int fd);

// Writes one frame to a connected socket, completing partial writes. A value whose compact form
// exceeds the limit is refused with "Bridge frame too large" and nothing is written.
framework::Status write_frame(int socket_fd, const nlohmann::json& value);

// Holds a standard stream locked for the life of the object.
class StdoutLock {
 public:
  explicit StdoutLock(std::FILE* stream = stdout);
  ~StdoutLock();
  StdoutLock(const StdoutLock&) = delete;
  StdoutLock& operator=(const StdoutLock&) = delete;
  std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_;
};

// The same for standard output, followed by a flush.
framework::Status write_frame(StdoutLock& out, const nlohmann::json& value);

// The compact body of a frame, or "Bridge frame too large".
framework::Result<std::string> encode_frame_body(const nlohmann::json& value);

// The whole frame, its length field and its body, or the body's error.
framework::Result<std::string> encode_frame(const nlohmann::json& value);

}  // namespace corvanta::browser_bridge
