#pragma once
// A run of an application in a test or benchmark that ends at a deadline instead of hanging.

#include <framework/app.hpp>
#include <glib.h>

namespace testing_support {

// Runs the application's loop; after `seconds` it exits with status 3.
inline int run_until(framework::App& app, unsigned seconds) {
  struct Deadline {
    framework::AppHandle app;
    bool passed = false;
  } deadline{app.handle()};
  const guint source = g_timeout_add_seconds(seconds, [](gpointer data) -> gboolean {
    auto* deadline = static_cast<Deadline*>(data);
    deadline->passed = true;
    deadline->app.exit(3);
    return G_SOURCE_REMOVE;
  }, &deadline);
  const int code = app.run([](const framework::AppHandle&, framework::RunEvent) {});
  if (!deadline.passed) g_source_remove(source);
  return code;
}

}  // namespace testing_support
