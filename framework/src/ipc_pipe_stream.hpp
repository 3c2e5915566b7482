#pragma once
// A GInputStream that reads a BytePipe, so WebKit streams a response body as it arrives. Reads
// block on GLib's worker threads (the default asynchronous read), never on the main thread.

#include <functional>
#include <memory>

#include "plugins/http/byte_pipe.hpp"

typedef struct _GInputStream GInputStream;

namespace framework::detail {

GInputStream* pipe_input_stream_new(std::shared_ptr<http::BytePipe> pipe, std::function<void()> ended,
                                    std::function<void()> abandoned);

}  // namespace framework::detail
