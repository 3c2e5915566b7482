/*
 * Runs a real application built from the client's context on the calling thread and gives the
 * pages to a scenario on a second thread, which reaches the web views only by posting work to the
 * main thread. Page calls use WebKit's asynchronous JavaScript call and come back through a
 * promise whose future the scenario waits on with a deadline. `loaded` keeps several such probes
 * in flight at once, and `on_screen` reads a window origin the same way.
 */
#include "support/page_driver.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <framework/plugins.hpp>
#include <future>
#include <list>
#include <thread>

#include "context/configuration.hpp"

namespace page_test {

using namespace std::chrono_literals;

// The os, secure storage, http and opener plugins are the configuration, and no exit hook is
// passed.
void with_app(const char* identifier, std::function<void(const framework::AppHandle&)> scenario) {
  // The services of the client, so a refusal is the authority's and not a missing command.
  auto services = [](framework::Builder& builder) {
    builder.plugin(framework::plugins::os())
        .plugin(framework::plugins::secure_storage())
        .plugin(framework::plugins::http())
        .plugin(framework::plugins::opener());
  };
  with_app(identifier, services, std::move(scenario));
}

void with_app(const char* identifier, const std::function<void(framework::Builder&)>& configure,
              std::function<void(const framework::AppHandle&)> scenario,
              std::function<void(const framework::AppHandle&)> on_exit) {
  framework::Context context = corvanta::context::build_context(framework::embedded_assets());
  context.identifier = identifier;
  // The builder takes a C-style argv, and a string literal is not a mutable char*, so the name is
  // copied into an array.
  char name[] = "page_test";
  char* argv[] = {name, nullptr};
  framework::Builder builder;
  configure(builder);
  auto built = builder.build(std::move(context), 1, argv);
  // ASSERT_TRUE returns from this function on failure, so nothing runs when the build fails.
  ASSERT_TRUE(built.ok()) << built.error();
  auto app = std::move(built).value();
  std::thread driver;
  // run blocks this thread until the application exits. The exit hook is checked before the Ready
  // filter, so it still sees Exit.
  app->run([&](const framework::AppHandle& handle, framework::RunEvent event) {
    if (event == framework::RunEvent::Exit && on_exit) on_exit(handle);
    if (event != framework::RunEvent::Ready) return;
    // The scenario runs off the main loop so that its blocking waits do not stop the loop that
    // answers them. Exiting when it returns ends run.
    driver = std::thread([handle, scenario] {
      scenario(handle);
      handle.exit();
    });
  });
  driver.join();
}

namespace {

// Sends `body` to the page of `label`; the future holds the JSON text of its result. A call that
// reaches a document as a navigation replaces it may never be answered.
std::future<std::string> ask(const framework::AppHandle& app, std::string label, std::string body) {
  // The promise is shared because both the posted lambda and the WebKit callback need it.
  auto reply = std::make_shared<std::promise<std::string>>();
  auto result = reply->get_future();
  app.run_on_main_thread([app, label, body, reply] {
    auto window = app.get_window(label);
    // This is a JSON string literal, so in_page parses it to a string that starts with "error:".
    if (!window) return reply->set_value("\"error: no window\"");
    auto* view = WEBKIT_WEB_VIEW(window->native_web_view());
    // A heap copy of the shared pointer travels as the callback's raw user data. The callback
    // takes it back into a unique_ptr and frees it once.
    auto* held = new std::shared_ptr<std::promise<std::string>>(reply);
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* outcome, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> held(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
          // A failed call becomes the JSON-encoded string "error: <message>". The GError is freed
          // after its message is copied.
          if (!value) {
            (*held)->set_value(json(std::string("error: ") + error->message).dump());
            g_error_free(error);
            return;
          }
          // A null conversion result, as for undefined, is reported as JSON null.
          char* text = jsc_value_to_json(value, 0);
          (*held)->set_value(text ? text : "null");
          g_free(text);
          g_object_unref(value);
        },
        held);
  });
  return result;
}

}  // namespace

json in_page(const framework::AppHandle& app, std::string label, std::string body) {
  auto result = ask(app, std::move(label), std::move(body));
  // An unanswered call gives the string "error: no answer". Text that does not parse gives a
  // discarded value instead of an exception.
  if (result.wait_for(deadline) != std::future_status::ready) return "error: no answer";
  return json::parse(result.get(), nullptr, false);
}

bool loaded(const framework::AppHandle& app, const std::string& label, const std::string& ready) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + deadline;
  // The page is often mid-navigation here, and a probe lost with the old document must not hold
  // the whole wait: while one goes unanswered another is sent, and every answer still counts.
  std::list<std::future<std::string>> asked;
  auto last_asked = clock::now();
  while (clock::now() < until) {
    // A new probe goes out when none is pending or a second has passed. For example, a probe lost
    // to navigation at 0s is followed by another at 1s, and true from either ends the wait.
    if (asked.empty() || clock::now() - last_asked >= 1s) {
      asked.push_back(ask(app, label, "return " + ready + ";"));
      last_asked = clock::now();
    }
    for (auto probe = asked.begin(); probe != asked.end();) {
      if (probe->wait_for(0s) != std::future_status::ready) {
        ++probe;
        continue;
      }
      if (json::parse(probe->get(), nullptr, false) == true) return true;
      // Answered probes that are not true are dropped. Pending ones stay in the list.
      probe = asked.erase(probe);
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

Point on_screen(const framework::AppHandle& app, const std::string& label, double x, double y) {
  std::promise<Point> origin;
  auto found = origin.get_future();
  // Capturing by reference is sound because found.get() below blocks until the main thread sets
  // the value.
  app.run_on_main_thread([&] {
    Point point;
    if (auto window = app.get_window(label)) {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->native_web_view()));
      // The origin stays at 0,0 when the window or its GDK window is missing.
      if (gdk) gdk_window_get_origin(gdk, &point.x, &point.y);
    }
    origin.set_value(point);
  });
  Point point = found.get();
  // Offsets are truncated: origin (100, 50) with point (10.7, 3.2) gives (110, 53).
  return {point.x + int(x), point.y + int(y)};
}

}  // namespace page_test
