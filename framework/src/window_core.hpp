#pragma once
// The GTK window and web view behind a Window handle. Only the main thread touches the widgets.

#include <framework/result.hpp>
#include <framework/window.hpp>

#include <atomic>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace framework::detail {

struct AppCore;

struct WindowCore {
  std::string label;
  WindowConfig config;
  std::weak_ptr<AppCore> app;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool ignore_cursor_events = false;
  std::string document_uri;  // main thread: the address of the document the view committed last
  std::atomic<bool> closed{false};
};

// Main thread: builds the window and its web view and starts loading its page.
Result<std::shared_ptr<WindowCore>> build_window(AppCore& app, const WindowConfig& config, bool add_to_application);

}  // namespace framework::detail
