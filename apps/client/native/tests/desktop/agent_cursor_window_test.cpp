// The agent cursor's real overlay window on a virtual X display: its settings, its place on the
// screen, clicks passing through it, and its page running under the content security policy.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <framework/app.hpp>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "agent_cursor.hpp"
#include "context/configuration.hpp"
#include "support/page_driver.hpp"

namespace corvanta::agent_cursor {
namespace {

using namespace std::chrono_literals;

constexpr auto deadline = 20s;

// Runs `scenario` on a thread of its own while the application's main loop runs on this one.
void with_app(std::function<void(const framework::AppHandle&)> scenario) {
  framework::Context context = context::build_context(framework::embedded_assets());
  context.windows.clear();
  char name[] = "agent_cursor_window_test";
  char* argv[] = {name, nullptr};
  auto built = framework::Builder().build(std::move(context), 1, argv);
  ASSERT_TRUE(built.ok()) << built.error();
  auto app = std::move(built).value();
  std::thread driver;
  app->run([&](const framework::AppHandle& handle, framework::RunEvent event) {
    if (event != framework::RunEvent::Ready) return;
    driver = std::thread([handle, scenario] {
      scenario(handle);
      handle.exit();
    });
  });
  driver.join();
}

template <class F>
auto on_main(const framework::AppHandle& app, F work) -> decltype(work()) {
  using R = decltype(work());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
  auto result = task->get_future();
  app.run_on_main_thread([task] { (*task)(); });
  if (result.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "the main thread did not answer";
    std::abort();
  }
  return result.get();
}

// Waits until `done` holds on the main thread; the deadline fails the test.
bool eventually(const framework::AppHandle& app, std::function<bool()> done) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (on_main(app, done)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
};

// Where the X server has the overlay, read on the main thread.
std::optional<Placement> overlay_placement(const framework::AppHandle& app) {
  auto window = app.get_window("agent-cursor");
  if (!window) return std::nullopt;
  auto* widget = static_cast<GtkWidget*>(window->native_window());
  Placement placement;
  placement.visible = gtk_widget_get_mapped(widget);
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    gdk_window_get_origin(gdk, &placement.x, &placement.y);
    placement.width = gdk_window_get_width(gdk);
    placement.height = gdk_window_get_height(gdk);
  }
  return placement;
}

bool shown_at(const framework::AppHandle& app, int x, int y) {
  return eventually(app, [&] {
    auto placement = overlay_placement(app);
    return placement && placement->visible && placement->x == x && placement->y == y;
  });
}

std::vector<std::string> net_wm_state(GtkWidget* widget) {
  std::vector<std::string> names;
  GdkAtom type;
  int format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gtk_widget_get_window(widget), gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 64, FALSE, &type, &format, &length, &data))
    return names;
  auto* atoms = reinterpret_cast<GdkAtom*>(data);
  for (size_t i = 0; i < length / sizeof(GdkAtom); ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    names.emplace_back(name);
    g_free(name);
  }
  g_free(data);
  return names;
}

// Runs a function body in the overlay's page and gives its result (a promise is awaited) as JSON.
std::string in_page(const framework::AppHandle& app, std::string body) {
  return page_test::in_page(app, "agent-cursor", std::move(body)).dump();
}

std::string page_when_loaded(const framework::AppHandle& app, const std::string& body) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (in_page(app, "return typeof window.__agentCursor;") == "\"object\"") return in_page(app, body);
    std::this_thread::sleep_for(10ms);
  }
  return "the page never loaded";
}

// Whether the screen shows the page's green at a point (the X server's picture of the screen).
bool green_at(int x, int y) {
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pixel) return false;
  const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
  bool green = std::abs(rgb[0] - 0x39) < 24 && std::abs(rgb[1] - 0x73) < 24 && std::abs(rgb[2] - 0x57) < 24;
  g_object_unref(pixel);
  return green;
}

const CursorTimings quick{std::chrono::milliseconds(1), std::chrono::hours(1)};

TEST(AgentCursorWindow, RealWindowHasTheOverlaySettingsAndEndsBesideTheTarget) {
  with_app([](const framework::AppHandle& app) {
    auto cursor = AgentCursor::create(app, quick);
    cursor->hide();
    EXPECT_FALSE(on_main(app, [&] { return app.get_window("agent-cursor").has_value(); }));

    cursor->show_at(false, 300, 200);
    ASSERT_TRUE(shown_at(app, 298, 198));
    on_main(app, [&] {
      auto window = app.get_window("agent-cursor");
      auto* widget = static_cast<GtkWidget*>(window->native_window());
      auto* gtk_window = GTK_WINDOW(widget);
      auto placement = overlay_placement(app);
      EXPECT_EQ(placement->width, 96);
      EXPECT_EQ(placement->height, 72);
      EXPECT_EQ(window->inner_size().width, 96);
      EXPECT_EQ(window->inner_size().height, 72);
      EXPECT_EQ(window->title(), "");
      EXPECT_FALSE(gtk_window_get_decorated(gtk_window));
      EXPECT_FALSE(gtk_window_get_resizable(gtk_window));
      EXPECT_FALSE(gtk_window_get_accept_focus(gtk_window));
      EXPECT_FALSE(gtk_window_is_active(gtk_window));
      EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(gtk_window));
      EXPECT_EQ(gtk_widget_get_visual(widget), gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)));
      GdkRGBA background;
      webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(window->native_web_view()), &background);
      EXPECT_EQ(background.alpha, 0);
      auto state = net_wm_state(widget);
      for (const char* wanted : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR"}) {
        SCOPED_TRACE(wanted);
        EXPECT_NE(std::find(state.begin(), state.end(), wanted), state.end());
      }
      return 0;
    });

    // The arrow's tip lies on the target: just inside it the arrow is green, just left of it not.
    EXPECT_TRUE(eventually(app, [] { return green_at(302, 208) && green_at(322, 234); }));
    EXPECT_FALSE(on_main(app, [] { return green_at(298, 208); }));

    cursor->show_at(true, 500, 420);
    EXPECT_TRUE(shown_at(app, 498, 418));
    cursor->hide();
    EXPECT_TRUE(eventually(app, [&] { return !overlay_placement(app)->visible; }));
  });
}

// A plain window under the overlay that counts the presses it receives.
struct WindowBelow {
  GtkWidget* window = nullptr;
  int presses = 0;
};

gboolean count_press(GtkWidget*, GdkEvent*, gpointer data) {
  ++*static_cast<int*>(data);
  return TRUE;
}

// A 600 by 600 window "Window below" at the screen's top-left corner, once it is mapped.
bool open_window_below(const framework::AppHandle& app, WindowBelow& below) {
  on_main(app, [&] {
    below.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(below.window), "Window below");
    gtk_window_move(GTK_WINDOW(below.window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(below.window), 600, 600);
    gtk_widget_add_events(below.window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(below.window, "button-press-event", G_CALLBACK(count_press), &below.presses);
    gtk_widget_show_all(below.window);
    return 0;
  });
  return eventually(app, [&] { return gtk_widget_get_mapped(below.window) != 0; });
}

TEST(AgentCursorWindow, ClicksOnTheOverlayReachTheWindowBelow) {
  with_app([](const framework::AppHandle& app) {
    WindowBelow below;
    ASSERT_TRUE(open_window_below(app, below));

    auto cursor = AgentCursor::create(app, quick);
    cursor->show_at(true, 200, 200);
    ASSERT_TRUE(shown_at(app, 198, 198));
    int overlay_presses = 0;
    on_main(app, [&] {
      auto* overlay = static_cast<GtkWidget*>(app.get_window("agent-cursor")->native_web_view());
      g_signal_connect(overlay, "button-press-event", G_CALLBACK(count_press), &overlay_presses);
      return 0;
    });

    // Inside the overlay, on its label.
    ASSERT_EQ(std::system("xdotool mousemove 240 234 click 1"), 0);
    EXPECT_TRUE(eventually(app, [&] { return below.presses == 1; }));

    // The same click lands on the overlay once it takes input: it is on top there.
    app.get_window("agent-cursor")->set_ignore_cursor_events(false);
    on_main(app, [] { return 0; });
    ASSERT_EQ(std::system("xdotool mousemove 241 234 click 1"), 0);
    EXPECT_TRUE(eventually(app, [&] { return overlay_presses > 0; }));
    EXPECT_EQ(on_main(app, [&] { return below.presses; }), 1);

    on_main(app, [&] {
      gtk_widget_destroy(below.window);
      return 0;
    });
  });
}

TEST(AgentCursorWindow, StaysAboveAWindowActivatedWhileItShows) {
  with_app([](const framework::AppHandle& app) {
    WindowBelow below;
    ASSERT_TRUE(open_window_below(app, below));
    auto cursor = AgentCursor::create(app, quick);
    cursor->show_at(false, 300, 200);
    ASSERT_TRUE(shown_at(app, 298, 198));
    EXPECT_TRUE(eventually(app, [] { return green_at(302, 208); }));

    // The window below comes to the front, as the window an agent acts on is activated: its
    // window manager raises its frame.
    ASSERT_EQ(std::system("xdotool search --name '^Window below$' windowactivate --sync"), 0);
    cursor->show_at(false, 320, 220);
    ASSERT_TRUE(shown_at(app, 318, 218));
    EXPECT_TRUE(eventually(app, [] { return green_at(322, 228); }));

    on_main(app, [&] {
      gtk_widget_destroy(below.window);
      return 0;
    });
  });
}

TEST(AgentCursorWindow, PageRunsItsScriptAndNoncedStyleUnderThePolicy) {
  with_app([](const framework::AppHandle& app) {
    auto cursor = AgentCursor::create(app, quick);
    cursor->show_at(false, 100, 100);
    ASSERT_TRUE(shown_at(app, 98, 98));

    EXPECT_EQ(page_when_loaded(app, "return typeof window.__agentCursor.press;"), "\"function\"");
    EXPECT_EQ(in_page(app, "return getComputedStyle(document.getElementById('label')).backgroundColor;"),
              "\"rgb(57, 115, 87)\"");
    EXPECT_EQ(in_page(app, "return getComputedStyle(document.body).width;"), "\"96px\"");
    EXPECT_EQ(in_page(app, "const n = document.querySelector('style').nonce; return n.length > 0 && n !== '__FRAMEWORK_STYLE_NONCE__';"),
              "true");

    EXPECT_EQ(in_page(app, "window.__agentCursor.press(); return document.querySelectorAll('#cursor > .ripple').length;"),
              "1");
    // The page's own timers run in order: a check queued after the press's 700 ms removal sees it done.
    EXPECT_EQ(in_page(app, "return new Promise(done => setTimeout(() => done(document.querySelectorAll('.ripple').length), 700));"),
              "0");
  });
}

}  // namespace
}  // namespace corvanta::agent_cursor
