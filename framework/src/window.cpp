/*
 * Gives a Window handle control of a GTK window holding a WebKit web view, and builds that pair
 * from a WindowConfig. Window shares a WindowCore with the app. Its setters queue work through
 * on_main, which drops the work once the window is closed; its getters read the widgets directly
 * and fall back to empty values after destruction. build_window creates the view and the window,
 * connects signal handlers that receive the raw core pointer, records the core in the app's window
 * table and starts loading the page. on_destroy undoes this by marking the core closed, clearing
 * its widget pointers and removing it from the app.
 */
#include "window_core.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app_core.hpp"
#include "ipc_channel.hpp"
#include "navigation_guard.hpp"
#include "page_extension_host.hpp"
#include "pixels.hpp"

namespace framework {

using detail::WindowCore;

Window::Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

const std::string& Window::label() const { return core_->label; }

namespace {

// Runs `work` on the main thread with the live widgets; a window closed meanwhile ignores it.
void on_main(const std::shared_ptr<WindowCore>& core, std::function<void(WindowCore&)> work) {
  // The lambda holds its own shared_ptr to the core, so the core outlives the queued task even if
  // the window table drops it first. closed and window are checked when the task runs, because the
  // window may have gone in between.
  detail::post_to_main([core, work = std::move(work)] {
    if (!core->closed && core->window) work(*core);
  });
}

// On X11 an overlay is override-redirect; elsewhere (Wayland) it stays a plain top-level window.
void make_overlay(WindowCore& core) {
  // There is no GdkWindow before the widget is realized, so on_realize calls this again once it
  // exists.
  GdkWindow* gdk = gtk_widget_get_window(core.window);
  if (core.config.overlay && gdk && GDK_IS_X11_WINDOW(gdk)) gdk_window_set_override_redirect(gdk, TRUE);
}

// An empty input region lets every pointer event pass through to whatever lies below, and a null
// region restores input over the whole window. This also runs on realize, so a flag set before
// then is applied later.
void apply_input_shape(WindowCore& core) {
  GdkWindow* gdk = gtk_widget_get_window(core.window);
  if (!gdk) return;
  if (core.ignore_cursor_events) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

}  // namespace

void Window::show() const {
  on_main(core_, [](WindowCore& core) {
    // gtk_window_present shows the window and asks for focus; gtk_widget_show_all only maps it,
    // which suits a window configured not to take focus.
    if (core.config.focused)
      gtk_window_present(GTK_WINDOW(core.window));
    else
      gtk_widget_show_all(core.window);
  });
}

void Window::hide() const {
  on_main(core_, [](WindowCore& core) { gtk_widget_hide(core.window); });
}

void Window::set_focus() const {
  on_main(core_, [](WindowCore& core) {
    // GDK_CURRENT_TIME stands in for an event timestamp, and the view then takes keyboard focus
    // inside the window.
    gtk_window_present_with_time(GTK_WINDOW(core.window), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(core.view));
  });
}

void Window::set_position(LogicalPosition position) const {
  on_main(core_, [position](WindowCore& core) {
    gtk_window_move(GTK_WINDOW(core.window), detail::to_pixels(position.x), detail::to_pixels(position.y));
  });
}

void Window::set_size(LogicalSize size) const {
  on_main(core_, [size](WindowCore& core) {
    // build_window pins a non-resizable window's view to its size with a size request, so the
    // request has to move with the size. Otherwise the window could not become smaller than the
    // old request.
    if (!core.config.resizable)
      gtk_widget_set_size_request(GTK_WIDGET(core.view), detail::to_pixels(size.width), detail::to_pixels(size.height));
    gtk_window_resize(GTK_WINDOW(core.window), detail::to_pixels(size.width), detail::to_pixels(size.height));
  });
}

void Window::set_ignore_cursor_events(bool ignore) const {
  on_main(core_, [ignore](WindowCore& core) {
    core.ignore_cursor_events = ignore;
    apply_input_shape(core);
  });
}

void Window::eval(std::string script) const {
  on_main(core_, [script = std::move(script)](WindowCore& core) {
    // A length of -1 means the script is NUL-terminated. With no callback, the result and any
    // error are dropped.
    webkit_web_view_evaluate_javascript(core.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void Window::close() const {
  // Goes the same way as a user closing the window, so destroy and on_destroy follow once the
  // close goes through.
  on_main(core_, [](WindowCore& core) { gtk_window_close(GTK_WINDOW(core.window)); });
}

// Reads the widget on the calling thread; returns false once on_destroy has cleared the pointer.
bool Window::is_visible() const { return core_->window && gtk_widget_get_visible(core_->window); }

LogicalPosition Window::position() const {
  int x = 0, y = 0;
  // The window's position as GTK reports it, or (0, 0) after destruction.
  if (core_->window) gtk_window_get_position(GTK_WINDOW(core_->window), &x, &y);
  return {double(x), double(y)};
}

LogicalSize Window::inner_size() const {
  // The web view's allocated size rather than the window's; zero once destroyed.
  if (!core_->window) return {};
  return {double(gtk_widget_get_allocated_width(GTK_WIDGET(core_->view))),
          double(gtk_widget_get_allocated_height(GTK_WIDGET(core_->view)))};
}

std::string Window::title() const {
  const char* title = core_->window ? gtk_window_get_title(GTK_WINDOW(core_->window)) : nullptr;
  return title ? title : "";
}

// Raw widget pointers owned by GTK; both are null after on_destroy.
void* Window::native_window() const { return core_->window; }
void* Window::native_web_view() const { return core_->view; }

namespace detail {

namespace {

// The page asked to close (a closed automation window, an allowed window.close()): the window
// closes as if the user had closed it.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  // gtk_window_close goes the same way as a user close, through destroy and on_destroy.
  if (!core->closed && core->window) gtk_window_close(GTK_WINDOW(core->window));
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  // Set first, so any task that on_main queued earlier finds the window closed.
  core->closed = true;
  // The view's close handler is disconnected so it cannot run with this core from here on.
  if (core->view) g_signal_handlers_disconnect_by_func(core->view, reinterpret_cast<gpointer>(on_view_close), core);
  core->window = nullptr;
  core->view = nullptr;
  // The label is copied before remove_window, because if that call drops the last reference to the
  // core, core->label would be freed while still in use. The app itself may already be gone, hence
  // the lock.
  std::string label = core->label;
  if (auto app = core->app.lock()) app->remove_window(label);
}

void on_realize(GtkWidget*, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  // Both steps need the GdkWindow, which exists from realize on.
  make_overlay(core);
  apply_input_shape(core);
}

void write_load_probe(const std::string& label, const char* what) {
  // Appends one line per call, opening and closing the file each time; a file that cannot be
  // opened drops the line.
  if (FILE* out = std::fopen(std::getenv("FRAMEWORK_LOAD_PROBE"), "a")) {
    std::fprintf(out, "%s %s\n", label.c_str(), what);
    std::fclose(out);
  }
}

// For the start-up benchmark, in the file the variable names: "<label> signal" when the engine
// reports the page loaded, and "<label> load" once the page's own load event has fired, which
// the signal can precede (the page's scripts may not even have run yet). Asked of the page from
// a script world of its own, so that no page script sees it.
void on_load_probe(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only the finished stage is recorded; earlier load stages are ignored.
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The label is copied to the heap for the callback, which may run after the window and its core
  // are gone; the callback takes ownership of it through unique_ptr.
  auto* label = new std::string(static_cast<WindowCore*>(data)->label);
  write_load_probe(*label, "signal");
  webkit_web_view_call_async_javascript_function(
      view, "return new Promise(r => document.readyState === 'complete' ? r() : addEventListener('load', () => r(), { once: true }))",
      -1, nullptr, "framework-load-probe", nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> label(static_cast<std::string*>(data));
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // No value means the call failed, for example because the view went away first, and then
        // no 'load' line is written.
        if (!value) return;
        g_object_unref(value);
        write_load_probe(*label, "load");
      },
      label);
}

}  // namespace

Result<std::shared_ptr<WindowCore>> build_window(AppCore& app, const WindowConfig& config, bool add_to_application) {
  // Labels must be non-empty and unique within the app.
  if (config.label.empty()) return Error{"a window needs a label"};
  if (app.find_window(config.label)) return Error{"a window labelled \"" + config.label + "\" already exists"};
  WebKitWebContext* context = app.ensure_web_context();

  auto core = std::make_shared<WindowCore>();
  core->label = config.label;
  core->config = config;
  core->app = app.weak_from_this();

  WebKitUserContentManager* content = create_user_content_manager(app, core);
  // Only the window labelled 'main' is marked as driven by automation, and only when the app runs
  // under automation.
  core->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                            "is-controlled-by-automation", app.automation && config.label == "main",
                                            nullptr));
  // The view holds its own reference to the content manager, so this one is released right after
  // creation.
  g_object_unref(content);

  // The window belongs to the GtkApplication only when one exists and the caller asks for it.
  GtkWidget* window = app.gtk_app && add_to_application ? gtk_application_window_new(app.gtk_app)
                                                        : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  core->window = window;
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, detail::to_pixels(config.width), detail::to_pixels(config.height));
  // Minimum size hints are set only when either bound is given; the missing one defaults to 0.
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = detail::to_pixels(config.min_width.value_or(0));
    hints.min_height = detail::to_pixels(config.min_height.value_or(0));
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gtk_window, config.resizable);
  // A window that cannot be resized takes its content's size, so the content asks for exactly it.
  if (!config.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(core->view), detail::to_pixels(config.width), detail::to_pixels(config.height));
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, config.focused);
  // An unfocused window is also kept from accepting focus at all, not just on first show.
  if (!config.focused) gtk_window_set_accept_focus(gtk_window, FALSE);
  if (config.visible_on_all_workspaces) gtk_window_stick(gtk_window);
  // A window without a shadow gets the utility type hint.
  if (!config.shadow) gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    // The RGBA visual is used when the screen offers one. The view's background is cleared either
    // way, so the page's own transparency shows through.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(core->view, &clear);
  }
  if (!app.context.default_icon.rgba.empty()) {
    const Icon& icon = app.context.default_icon;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // The icon bytes are read as 8-bit RGBA with alpha at width * 4 bytes per row, so rgba must
    // hold width * height * 4 bytes.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(gtk_window, pixbuf);
    // The window keeps its own reference to the pixbuf, and the pixbuf keeps the bytes, so both
    // local references are dropped here.
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(core->view));
  // The handlers get the raw core pointer. The shared_ptr stored in app.windows keeps the core
  // alive until on_destroy removes it.
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), core.get());
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), core.get());
  g_signal_connect(core->view, "close", G_CALLBACK(on_view_close), core.get());
  guard_navigation(core);
  connect_load_tracking(app, core);
  connect_page_extension(app, core);
  // The probe runs only when FRAMEWORK_LOAD_PROBE is set, which also ensures write_load_probe has
  // a file name to open.
  if (std::getenv("FRAMEWORK_LOAD_PROBE")) g_signal_connect(core->view, "load-changed", G_CALLBACK(on_load_probe), core.get());

  {
    // The window table is guarded by the app's mutex.
    std::lock_guard lock(app.mutex);
    app.windows[config.label] = core;
  }
  std::string page = config.page;
  if (page.starts_with('/')) page.erase(0, 1);
  webkit_web_view_load_uri(core->view, ("app://localhost/" + page).c_str());
  // The view is shown on its own so that gtk_window_present, which does not show children,
  // displays it too.
  gtk_widget_show(GTK_WIDGET(core->view));
  if (config.visible) {
    if (config.focused)
      gtk_window_present(gtk_window);
    else
      gtk_widget_show_all(window);
  } else {
    // A hidden window is still realized, so its GdkWindow exists and on_realize applies the
    // overlay and input shape before the first show.
    gtk_widget_realize(window);
  }
  return core;
}

}  // namespace detail
}  // namespace framework
