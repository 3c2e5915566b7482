#pragma once
// What the two halves of the page extension say to each other: the library the web processes
// load (extension/page_extension.cpp) and the UI process (page_extension_host.cpp). Calls of the
// commands listed here travel as user messages instead of script messages, and answers of bytes
// land in a slot of a shared memory ring the web process made, so a piece costs one copy on each
// side instead of base64 text copied several times between the processes.
//
// web process -> UI process
//   "framework.ring" (h fd, t size): the ring, once per page, a sealed memfd that cannot shrink
//   "framework.call" (s command, s arguments as JSON, i slot or -1): one call; the reply is one of
//     "framework.bytes" (t length)  the bytes are in the call's slot
//     "framework.inline" (ay)       the bytes themselves (no slot, or too many for one)
//     "framework.value" (s)         the JSON text of the value
//     "framework.error" (s)         the rejection's text

#include <cstddef>

namespace framework::page_extension {

inline constexpr const char* ring_message = "framework.ring";
inline constexpr const char* call_message = "framework.call";
inline constexpr const char* bytes_answer = "framework.bytes";
inline constexpr const char* inline_answer = "framework.inline";
inline constexpr const char* value_answer = "framework.value";
inline constexpr const char* error_answer = "framework.error";

// A slot holds one piece of a body; calls beyond the free slots take their bytes inline.
inline constexpr std::size_t slot_size = 1u << 20;
inline constexpr int slot_count = 4;
inline constexpr std::size_t ring_size = slot_size * slot_count;

// Only documents under this address get the extension's calls.
inline constexpr const char* document_prefix = "app://localhost/";
// Where the extension leaves its calls for the framework's bridge script, which takes them away
// before any page script runs.
inline constexpr const char* global_key = "framework.ipc.extension";

}  // namespace framework::page_extension
