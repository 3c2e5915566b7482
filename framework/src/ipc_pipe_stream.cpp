/*
 * A GInputStream subclass that reads from an http::BytePipe, letting GIO consumers pull bytes
 * produced elsewhere. pipe_read waits on the pipe in one-second slices, checking a GCancellable
 * between waits, and the cancellable also interrupts the pipe directly. PipeState::settle runs at
 * most one of the ended and abandoned callbacks, the first time the stream reaches its end, fails,
 * is closed or is finalized; ended fires only on a clean end of data.
 */
#include "ipc_pipe_stream.hpp"

#include <gio/gio.h>

#include <atomic>

namespace {

struct PipeState {
  std::shared_ptr<framework::http::BytePipe> pipe;
  std::function<void()> ended, abandoned;
  // The atomic exchange makes settle one-shot even when read and finalize race across threads.
  std::atomic<bool> settled{false};

  void settle(bool reached_end) {
    if (settled.exchange(true)) return;
    if (reached_end && ended) ended();
    if (!reached_end && abandoned) abandoned();
  }
};

struct FrameworkPipeStream {
  GInputStream parent;
  // Owned by the stream and deleted in finalize; null until pipe_input_stream_new fills it.
  PipeState* state;
};

struct FrameworkPipeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(FrameworkPipeStream, framework_pipe_stream, G_TYPE_INPUT_STREAM)

void interrupt_pipe(GCancellable*, gpointer data) { static_cast<framework::http::BytePipe*>(data)->interrupt(); }

gssize pipe_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  PipeState* state = reinterpret_cast<FrameworkPipeStream*>(stream)->state;
  using Read = framework::http::BytePipe::Read;
  // With no cancellable there is nothing to connect; GLib also returns 0 when the cancellable is
  // already cancelled, after calling the callback at once.
  gulong handler = cancellable ? g_cancellable_connect(cancellable, G_CALLBACK(interrupt_pipe), state->pipe.get(), nullptr) : 0;
  gssize result = -1;
  for (;;) {
    size_t taken = 0;
    // The deadline is renewed on each pass, so cancellation is checked at least once a second; any
    // result other than data, end or failure falls through to that check.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const Read read = state->pipe->read_wait({static_cast<std::uint8_t*>(buffer), count}, taken, until);
    if (read == Read::Data) {
      result = gssize(taken);
      break;
    }
    if (read == Read::End) {
      state->settle(true);
      // Zero is GIO's end of stream.
      result = 0;
      break;
    }
    if (read == Read::Failed) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, state->pipe->failure().c_str());
      state->settle(false);
      // The result stays -1 with the error set.
      break;
    }
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) break;
  }
  if (handler) g_cancellable_disconnect(cancellable, handler);
  return result;
}

gboolean pipe_close(GInputStream* stream, GCancellable*, GError**) {
  // Closing before the end counts as abandonment; after a clean end settle has already run and
  // does nothing.
  reinterpret_cast<FrameworkPipeStream*>(stream)->state->settle(false);
  return TRUE;
}

void pipe_finalize(GObject* object) {
  auto* self = reinterpret_cast<FrameworkPipeStream*>(object);
  // A stream finalized without being closed still settles before its state is freed.
  self->state->settle(false);
  delete self->state;
  G_OBJECT_CLASS(framework_pipe_stream_parent_class)->finalize(object);
}

void framework_pipe_stream_class_init(FrameworkPipeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pipe_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = pipe_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = pipe_close;
}

void framework_pipe_stream_init(FrameworkPipeStream* self) { self->state = nullptr; }

}  // namespace

namespace framework::detail {

GInputStream* pipe_input_stream_new(std::shared_ptr<http::BytePipe> pipe, std::function<void()> ended,
                                    std::function<void()> abandoned) {
  auto* stream = static_cast<FrameworkPipeStream*>(g_object_new(framework_pipe_stream_get_type(), nullptr));
  stream->state = new PipeState{std::move(pipe), std::move(ended), std::move(abandoned)};
  return G_INPUT_STREAM(stream);
}

}  // namespace framework::detail
