// A page that asks to close (as an automation driver's "close window" does) closes its window,
// and an application whose last window closed quits through its exit event.
#include <framework/app.hpp>
#include <glib.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <array>

namespace {

TEST(WindowClose, APageThatClosesEndsItsWindowAndTheLastOneEndsTheApplication) {
  std::array<framework::StoredAsset, 0> assets{};
  std::array<std::string_view, 0> no_hashes{};
  framework::AssetStore store(assets, no_hashes, {});

  framework::Context context;
  context.identifier = "io.corvanta.framework.closetest";
  context.product_name = "Test";
  context.version = "1.0.0";
  framework::WindowConfig main;
  main.label = "main";
  main.title = "Test";
  context.windows = {main};
  context.assets = &store;

  framework::Builder builder;
  char name[] = "window_close_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  ASSERT_TRUE(app) << app.error();
  auto handle = app.value()->handle();
  // A window that stays open fails the test instead of hanging it.
  guint deadline = g_timeout_add_seconds(20, [](gpointer data) -> gboolean {
    static_cast<framework::AppHandle*>(data)->exit(3);
    return G_SOURCE_REMOVE;
  }, &handle);

  bool window_gone_at_exit = false;
  int exits = 0;
  int code = app.value()->run([&](const framework::AppHandle& app, framework::RunEvent event) {
    if (event == framework::RunEvent::Ready) {
      auto window = app.get_window("main");
      ASSERT_TRUE(window);
      webkit_web_view_try_close(WEBKIT_WEB_VIEW(window->native_web_view()));
    } else if (event == framework::RunEvent::Exit) {
      ++exits;
      window_gone_at_exit = !app.get_window("main");
    }
  });
  if (code != 3) g_source_remove(deadline);
  EXPECT_EQ(code, 0) << "the window did not close";
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(window_gone_at_exit);
}

}  // namespace
