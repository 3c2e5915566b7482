// Windows "main" and "agent-cursor" show only the client's own documents: in a real window, a
// script's change of location (to another origin or a data address), a refresh to another origin,
// a form sent to one, a window of its own, a click with any button or modifier on a link and a
// dropped link or file leave the document in place, and the foreign server is never asked for
// anything. Links the user activates go to the opener.
// Should a foreign document show all the same, no command answers it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <framework/testing.hpp>
#include <mutex>
#include <thread>

#include "agent_cursor.hpp"
#include "support/companion_support.hpp"
#include "support/page_driver.hpp"
#include "support/test_relay.hpp"

namespace {

using namespace std::chrono_literals;
using page_test::in_page;
using page_test::json;
using page_test::loaded;
namespace fs = std::filesystem;

// The addresses the window guard refused, as they happen.
class Refusals {
 public:
  Refusals() {
    framework::testing::observe_refused_navigations([this](const std::string& label, const std::string& uri) {
      std::lock_guard lock(mutex_);
      seen_.push_back(label + " " + uri);
      changed_.notify_all();
    });
  }
  ~Refusals() { framework::testing::observe_refused_navigations({}); }
  bool has(const std::string& label, const std::string& uri) {
    std::lock_guard lock(mutex_);
    return std::find(seen_.begin(), seen_.end(), label + " " + uri) != seen_.end();
  }
  bool wait_for(const std::string& label, const std::string& uri,
                std::chrono::steady_clock::duration limit = page_test::deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return std::find(seen_.begin(), seen_.end(), label + " " + uri) != seen_.end(); });
  }
  // What was refused so far, one per line, for a failure's message.
  std::string seen() {
    std::lock_guard lock(mutex_);
    std::string text = "refused:";
    for (const auto& line : seen_) text += "\n  " + line;
    return text;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

class WindowGuard : public ::testing::Test {
 protected:
  WindowGuard() {
    foreign_.on_http([](const relay_test::HttpRequest&) { return relay_test::HttpAnswer::json(200, "{}"); });
    companion_test::write_script(opener_, "echo \"$1\" >> '" + opened_.string() + "'");
    ::setenv("FRAMEWORK_OPENER", opener_.c_str(), 1);
  }
  ~WindowGuard() override { ::unsetenv("FRAMEWORK_OPENER"); }

  std::string foreign(const std::string& path) const { return foreign_.origin() + path; }

  // The URLs handed to the opener, once `count` of them have come; the deadline gives what there is.
  std::vector<std::string> opened(std::size_t count) const {
    std::vector<std::string> lines;
    auto until = std::chrono::steady_clock::now() + page_test::deadline;
    do {
      lines.clear();
      std::ifstream in(opened_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return lines;
  }

  // The document of `label` is the one the test marked: it never left.
  static void expect_still_home(const framework::AppHandle& app, const std::string& label, const std::string& path) {
    EXPECT_EQ(in_page(app, label, "return [window.__home === true, location.href];"),
              json::array({true, "app://localhost" + path}));
  }

  companion_test::TempDir folder_;
  fs::path opener_ = folder_.path() / "opener";
  fs::path opened_ = folder_.path() / "opened.log";
  relay_test::TestServer foreign_{relay_test::TestServer::Tls::Off};
  Refusals refusals_;
};

void run_xdotool(const std::string& arguments) {
  EXPECT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

TEST_F(WindowGuard, ScriptNavigationsAreRefusedBeforeAnyRequest) {
  page_test::with_app("io.corvanta.client.guardtest", [&](const framework::AppHandle& app) {
    auto cursor = corvanta::agent_cursor::AgentCursor::create(app, {1ms, 1h});
    cursor->show_at(false, 100, 100);
    // The empty document a window starts with is complete too; the mark must go on the page.
    ASSERT_TRUE(loaded(app, "main", "document.readyState === 'complete' && !!document.querySelector('#root *')"));
    ASSERT_TRUE(loaded(app, "agent-cursor", "typeof window.__agentCursor === 'object'"));
    // A form is sent by a script of the page; the page's own policy (form-action) may stop it
    // before the guard is asked, and either is a stop.
    auto form = [](const std::string& action, const std::string& target) {
      return "const form = document.createElement('form'); form.method = 'post'; form.action = '" + action +
             "'; form.target = '" + target + "'; document.body.appendChild(form); form.submit()";
    };
    struct Case {
      const char* label;
      const char* path;
      std::string script;
      std::string refused;
      bool form = false;
    } cases[] = {
        {"main", "/index.html", "location.href = '" + foreign("/moved") + "'", foreign("/moved")},
        {"main", "/index.html", "location.replace('data:text/html,<p>elsewhere')", "data:text/html,<p>elsewhere"},
        {"main", "/index.html",
         "document.head.insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" content=\"0;url=" +
             foreign("/refreshed") + "\">')",
         foreign("/refreshed")},
        {"main", "/index.html", form(foreign("/posted"), ""), foreign("/posted"), true},
        {"main", "/index.html", form(foreign("/posted-apart"), "_blank"), foreign("/posted-apart"), true},
        {"agent-cursor", "/agent-cursor.html", "location.href = '" + foreign("/overlay") + "'", foreign("/overlay")},
        {"agent-cursor", "/agent-cursor.html",
         "document.head.insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" content=\"0;url=" +
             foreign("/overlay-refreshed") + "\">')",
         foreign("/overlay-refreshed")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ": " + c.script);
      ASSERT_EQ(in_page(app, c.label, R"js(
        window.__home = true;
        window.__violations = [];
        addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
        setTimeout(() => { )js" + c.script + R"js(; }, 0);
        return true;
      )js"),
                true);
      if (c.form) {
        auto stopped = [&] {
          return refusals_.has(c.label, c.refused) ||
                 in_page(app, c.label, "return window.__violations.includes('form-action');") == true;
        };
        bool seen = false;
        for (auto until = std::chrono::steady_clock::now() + page_test::deadline;
             !seen && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms))
          seen = stopped();
        ASSERT_TRUE(seen) << "neither the page's policy nor the guard stopped the form; " << refusals_.seen();
      } else {
        ASSERT_TRUE(refusals_.wait_for(c.label, c.refused)) << refusals_.seen();
      }
      expect_still_home(app, c.label, c.path);
    }
    // A window of a script's own opens nowhere.
    EXPECT_EQ(in_page(app, "main", "return window.open('" + foreign("/popup") + "') === null;"), true);
    expect_still_home(app, "main", "/index.html");
  });
  EXPECT_TRUE(foreign_.http_requests().empty());
}

TEST_F(WindowGuard, LinksTheUserActivatesGoToTheOpenerWhicheverButton) {
  page_test::with_app("io.corvanta.client.guardtest2", [&](const framework::AppHandle& app) {
    ASSERT_TRUE(loaded(app, "main", "document.readyState === 'complete' && !!document.querySelector('#root *')"));
    const std::string target = foreign("/linked");
    ASSERT_EQ(in_page(app, "main", R"js(
      window.__home = true;
      const link = document.createElement("a");
      link.href = ")js" + target + R"js(";
      link.textContent = "elsewhere";
      link.style.cssText = "position:fixed;left:40px;top:40px;width:120px;height:40px;display:block;z-index:99999;background:#fff";
      document.body.appendChild(link);
      return true;
    )js"),
              true);
    auto point = page_test::on_screen(app, "main", 100, 60);
    const std::string at = "mousemove " + std::to_string(point.x) + " " + std::to_string(point.y);
    run_xdotool(at + " click 2");
    EXPECT_EQ(opened(1), std::vector<std::string>{target});
    run_xdotool(at + " click 1");
    EXPECT_EQ(opened(2), (std::vector<std::string>{target, target}));
    // With Ctrl or Shift, which would ask for a window of its own, the link opens outside too.
    run_xdotool(at + " keydown ctrl click 1 keyup ctrl");
    run_xdotool(at + " keydown shift click 1 keyup shift");
    EXPECT_EQ(opened(4), (std::vector<std::string>{target, target, target, target}));
    // Alt asks for a download, which the page does not offer: the guard refuses it.
    run_xdotool(at + " keydown alt click 1 keyup alt");
    EXPECT_TRUE(refusals_.wait_for("main", target)) << refusals_.seen();
    // A link of the client's own that asks for a window of its own gets none.
    ASSERT_EQ(in_page(app, "main", "const link = document.querySelector('a[href=\"" + target +
                                        "\"]'); link.href = '/index.html?apart'; link.target = '_blank'; return true;"),
              true);
    run_xdotool(at + " click 1");
    EXPECT_TRUE(refusals_.wait_for("main", "app://localhost/index.html?apart")) << refusals_.seen();
    expect_still_home(app, "main", "/index.html");
    EXPECT_EQ(opened(4).size(), 4u) << "the refused Alt click opened nothing";
  });
  EXPECT_TRUE(foreign_.http_requests().empty());
}

// Evaluates `probe` once on the main thread.
bool on_main(const framework::AppHandle& app, const std::function<bool()>& probe) {
  std::promise<bool> answer;
  auto held = answer.get_future();
  app.run_on_main_thread([&] { answer.set_value(probe()); });
  return held.get();
}

// Evaluates `ready` on the main thread until it holds; false at the deadline.
bool on_main_until(const framework::AppHandle& app, const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + page_test::deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (on_main(app, ready)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A window of the test that offers `uri` for dragging, as a file manager or a browser does.
// Main thread only, but for `uri`.
struct DragSource {
  std::string uri;
  GtkWidget* window = nullptr;
  bool mapped = false;
  GdkDragContext* drag = nullptr;  // while a drag from it runs
  bool ended = false;              // the drag is over, dropped or not
};

page_test::Point show_drag_source(const framework::AppHandle& app, DragSource& source) {
  app.run_on_main_thread([&] {
    source.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_size_request(box, 120, 80);
    gtk_container_add(GTK_CONTAINER(source.window), box);
    static const GtkTargetEntry targets[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
    using Provide = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
    Provide provide = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer held) {
      gchar* uris[] = {static_cast<DragSource*>(held)->uri.data(), nullptr};
      gtk_selection_data_set_uris(data, uris);
    };
    using Begin = void (*)(GtkWidget*, GdkDragContext*, gpointer);
    Begin begin = [](GtkWidget*, GdkDragContext* context, gpointer held) { static_cast<DragSource*>(held)->drag = context; };
    using End = void (*)(GtkWidget*, GdkDragContext*, gpointer);
    End end = [](GtkWidget*, GdkDragContext*, gpointer held) { static_cast<DragSource*>(held)->ended = true; };
    using Mapped = gboolean (*)(GtkWidget*, GdkEvent*, gpointer);
    Mapped mapped = [](GtkWidget*, GdkEvent*, gpointer held) -> gboolean {
      static_cast<DragSource*>(held)->mapped = true;
      return FALSE;
    };
    g_signal_connect(box, "drag-data-get", G_CALLBACK(provide), &source);
    g_signal_connect(box, "drag-begin", G_CALLBACK(begin), &source);
    g_signal_connect(box, "drag-end", G_CALLBACK(end), &source);
    g_signal_connect(source.window, "map-event", G_CALLBACK(mapped), &source);
    gtk_window_move(GTK_WINDOW(source.window), 1400, 200);
    gtk_widget_show_all(source.window);
  });
  EXPECT_TRUE(on_main_until(app, [&] { return source.mapped; })) << "the drag source did not show";
  return {1400 + 60, 200 + 40};
}

std::string moves(page_test::Point p, std::initializer_list<int> steps) {
  std::string text;
  for (int dx : steps) text += " mousemove " + std::to_string(p.x + dx) + " " + std::to_string(p.y);
  return text;
}

TEST_F(WindowGuard, ADroppedLinkOrFileDoesNothing) {
  // The dropped file is a page that would ask the foreign server for an image, were it shown.
  const fs::path dropped = folder_.path() / "dropped.html";
  std::ofstream(dropped) << "<!doctype html><img src=\"" << foreign("/from-file.png") << "\">";
  // A dropped link is always offered to the window as a navigation, which the guard refuses. A
  // dropped file is not every time: the engine sometimes lets such a drop go without loading
  // anything, so for the file the refusal is looked for but not required; either way the
  // document stays and the foreign server hears nothing.
  struct Drop {
    std::string uri;
    bool always_offered;
  };
  const Drop drops[] = {{foreign("/dropped"), true}, {"file://" + dropped.string(), false}};
  page_test::with_app("io.corvanta.client.guardtest3", [&](const framework::AppHandle& app) {
    ASSERT_TRUE(loaded(app, "main", "document.readyState === 'complete' && !!document.querySelector('#root *')"));
    ASSERT_EQ(in_page(app, "main", R"js(
      window.__home = true;
      addEventListener("dragover", () => { window.__dragSeen = true; });
      return true;
    )js"),
              true);
    for (const auto& [uri, always_offered] : drops) {
      SCOPED_TRACE(uri);
      ASSERT_EQ(in_page(app, "main", "window.__dragSeen = false; return true;"), true);
      DragSource source{uri};
      auto from = show_drag_source(app, source);
      auto to = page_test::on_screen(app, "main", 640, 430);
      // Each step waits for the last: the drag has begun, the page is dragged over and the window
      // has answered the source that it takes the drop, and only then is the button released.
      run_xdotool(moves(from, {0}) + " mousedown 1" + moves(from, {10, 20, 30}));
      ASSERT_TRUE(on_main_until(app, [&] { return source.drag != nullptr; })) << "no drag began";
      auto taken = [&] { return gdk_drag_context_get_selected_action(source.drag) != 0; };
      bool seen = false;
      for (int step = 0; step < 200 && !seen; ++step) {
        run_xdotool(moves(to, {step % 20}));
        seen = in_page(app, "main", "return window.__dragSeen === true;") == true && on_main(app, taken);
      }
      ASSERT_TRUE(seen) << "the page saw no drag";
      run_xdotool("mouseup 1");
      ASSERT_TRUE(on_main_until(app, [&] { return source.ended; })) << "the drag did not end";
      if (always_offered)
        EXPECT_TRUE(refusals_.wait_for("main", uri)) << refusals_.seen();
      else
        refusals_.wait_for("main", uri, 5s);
      expect_still_home(app, "main", "/index.html");
      ASSERT_TRUE(on_main(app, [window = source.window] {
        gtk_widget_destroy(window);
        return true;
      }));
    }
  });
  EXPECT_TRUE(foreign_.http_requests().empty());
}

// The stock actions of a context menu (separators as NO_ACTION), and of its submenus when
// `deep`, in line.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu, bool deep) {
  std::vector<WebKitContextMenuAction> actions;
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    actions.push_back(webkit_context_menu_item_get_stock_action(item));
    WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
    if (deep && submenu) {
      auto inner = actions_of(submenu, true);
      actions.insert(actions.end(), inner.begin(), inner.end());
    }
  }
  return actions;
}

// A right click on a link or an image offers nothing that opens or saves it elsewhere; what
// copies it stays, and no separator is left at an end or doubled.
TEST_F(WindowGuard, TheContextMenuOffersNothingThatLeadsElsewhere) {
  struct Menu {
    std::vector<WebKitContextMenuAction> all, top;
  };
  std::vector<Menu> menus;  // main thread only
  page_test::with_app("io.corvanta.client.guardtest5", [&](const framework::AppHandle& app) {
    ASSERT_TRUE(loaded(app, "main", "document.readyState === 'complete' && !!document.querySelector('#root *')"));
    ASSERT_EQ(in_page(app, "main", R"js(
      window.__home = true;
      const place = (element, top) => {
        element.style.cssText = "position:fixed;left:40px;top:" + top + "px;width:120px;height:40px;display:block;z-index:99999;background:#fff";
        document.body.appendChild(element);
      };
      const link = document.createElement("a");
      link.href = ")js" + foreign("/linked") + R"js(";
      link.textContent = "elsewhere";
      place(link, 40);
      const image = document.createElement("img");
      image.src = "/corvanta-mark.png";
      place(image, 120);
      return new Promise((resolve) => image.decode().then(() => resolve(true), () => resolve(false)));
    )js"),
              true);
    // Connected after the window's own handler: it sees the menu as it would show, and shows none.
    ASSERT_TRUE(on_main(app, [&] {
      using Shown = gboolean (*)(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
      Shown shown = [](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer held) -> gboolean {
        static_cast<std::vector<Menu>*>(held)->push_back({actions_of(menu, true), actions_of(menu, false)});
        return TRUE;
      };
      g_signal_connect(app.get_window("main")->native_web_view(), "context-menu", G_CALLBACK(shown), &menus);
      return true;
    }));
    struct Case {
      const char* what;
      double y;
      WebKitContextMenuAction kept;
    } cases[] = {
        {"link", 60, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
        {"image", 140, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
    };
    const WebKitContextMenuAction elsewhere[] = {
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,           WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      auto point = page_test::on_screen(app, "main", 100, c.y);
      run_xdotool("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 3");
      ++count;
      ASSERT_TRUE(on_main_until(app, [&] { return menus.size() == count; })) << "no menu came";
      Menu menu;
      ASSERT_TRUE(on_main(app, [&] {
        menu = menus.back();
        return true;
      }));
      const auto& all = menu.all;
      EXPECT_NE(std::find(all.begin(), all.end(), c.kept), all.end()) << "not the " << c.what << "'s menu";
      for (auto action : elsewhere) EXPECT_EQ(std::find(all.begin(), all.end(), action), all.end()) << action;
      const auto& top = menu.top;
      ASSERT_FALSE(top.empty());
      EXPECT_NE(top.front(), WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
      EXPECT_NE(top.back(), WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
      for (std::size_t i = 1; i < top.size(); ++i)
        EXPECT_FALSE(top[i - 1] == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION && top[i] == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION)
            << "doubled separator at " << i;
    }
    expect_still_home(app, "main", "/index.html");
  });
  EXPECT_TRUE(opened(0).empty());
  EXPECT_TRUE(foreign_.http_requests().empty());
}

// Should a foreign document ever show in window "main", no command answers it: the authority
// admits local pages only, through the command channel and the ipc scheme alike. The test lets
// such a document in by holding the window guard back.
TEST_F(WindowGuard, AForeignDocumentInMainIsRefusedEveryCommand) {
  foreign_.on_http([](const relay_test::HttpRequest&) {
    return relay_test::HttpAnswer::html("<!doctype html><title>elsewhere</title><p>elsewhere");
  });
  const std::string page = foreign("/elsewhere.html");
  page_test::with_app("io.corvanta.client.guardtest4", [&](const framework::AppHandle& app) {
    ASSERT_TRUE(loaded(app, "main", "document.readyState === 'complete' && !!document.querySelector('#root *')"));
    ASSERT_TRUE(on_main(app, [&] {
      auto* view = app.get_window("main")->native_web_view();
      const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
      const auto unblocked = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
      while (gulong handler = g_signal_handler_find(view, unblocked, decide, 0, nullptr, nullptr, nullptr))
        g_signal_handler_block(view, handler);
      return true;
    }));
    ASSERT_EQ(in_page(app, "main", "setTimeout(() => { location.href = '" + page + "'; }, 0); return true;"), true);
    bool arrived = loaded(app, "main", "location.href === '" + page + "' && document.readyState === 'complete'");
    ASSERT_TRUE(arrived) << in_page(app, "main", "return [location.href, document.readyState];").dump() << " " << foreign_.http_requests().size();
    ASSERT_TRUE(loaded(app, "main", "!!window[Symbol.for('framework.ipc')]")) << "the bridge is in every document";
    json answers = in_page(app, "main", R"js(
      const bridge = window[Symbol.for("framework.ipc")];
      const attempt = (cmd, args) => bridge.invoke(cmd, args).then(() => "resolved", (e) => "rejected: " + e);
      const answer = await fetch("ipc://localhost/plugin%3Ahttp%7Cfetch_read_body?rid=7", { method: "POST", body: new Uint8Array([1]) });
      return {
        computer_native_pair: await attempt("computer_native_pair", { pairingCode: "crvntc1.x" }),
        computer_native_status: await attempt("computer_native_status", { refreshPermissions: true }),
        computer_native_disconnect: await attempt("computer_native_disconnect", {}),
        browser_native_profiles: await attempt("browser_native_profiles", { launch: true }),
        browser_native_pair: await attempt("browser_native_pair", { profileId: "Default", pairingCode: "crvnt1.x" }),
        "plugin:secure-storage|get_item": await attempt("plugin:secure-storage|get_item", { key: "session" }),
        "plugin:opener|open_url": await attempt("plugin:opener|open_url", { url: "https://example.com/" }),
        bytes: answer.status + " " + await answer.text(),
      };
    )js");
    ASSERT_TRUE(answers.is_object()) << answers.dump();
    for (const char* command : {"computer_native_pair", "computer_native_status", "computer_native_disconnect",
                                "browser_native_profiles", "browser_native_pair", "plugin:secure-storage|get_item",
                                "plugin:opener|open_url"}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(answers[command], std::string("rejected: ") + command + " not allowed for a remote page");
    }
    EXPECT_EQ(answers["bytes"], "403 plugin:http|fetch_read_body not allowed for a remote page");
  });
  EXPECT_TRUE(opened(0).empty());
}

}  // namespace
