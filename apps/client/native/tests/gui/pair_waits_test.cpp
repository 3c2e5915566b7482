// Browser pairings that wait for a silent extension hold none of the threads that the page's
// storage and file writes run on: with eight pair calls waiting, the page's secure-storage write
// and its file write are answered at once, while every pair call still waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <framework/plugins.hpp>
#include <iterator>

#include "lib.hpp"
#include "support/bridge_peers.hpp"
#include "support/page_driver.hpp"

namespace {

namespace fs = std::filesystem;
using page_test::in_page;
using page_test::json;
using page_test::loaded;

TEST(PairWaits, EightSilentPairingsLeaveStorageAndFileWritesFree) {
  // The saved file sits directly in the home folder. The same path is given to the dialog's answer
  // and read back at the end of the test.
  const fs::path home = std::getenv("HOME");
  const fs::path saved = home / "download.txt";
  auto configure = [&](framework::Builder& builder) {
    framework::plugins::DialogAnswers answers;
    // The save dialog answers without a user. The outer optional means a choice was made, and the
    // inner one carries the chosen path, which is what `plugin:dialog|save` resolves to in the
    // page.
    answers.save = [saved](const std::optional<std::string>&) -> std::optional<std::optional<std::string>> {
      return std::optional<std::string>(saved.string());
    };
    builder.plugin(framework::plugins::secure_storage())
        .plugin(framework::plugins::dialog(std::move(answers)))
        .plugin(framework::plugins::fs());
    // The application's own setup hook and command handler are used, so the pair calls go through
    // the real dispatch.
    builder.setup(corvanta::setup_app).invoke_handler(corvanta::dispatch_command);
  };
  std::unique_ptr<corvanta::test_support::ExtensionSocket> extension;
  page_test::with_app(
      "io.corvanta.client.pairwaits", configure,
      [&](const framework::AppHandle& app) {
        ASSERT_TRUE(loaded(app, "main", "!!window[Symbol.for('framework.ipc')]"));
        // The extension's socket is opened only after the page's bridge exists, under the
        // application's data folder.
        extension = std::make_unique<corvanta::test_support::ExtensionSocket>(
            home / ".local/share/io.corvanta.client/chrome.sock");
        // The hello announces one profile, "Default".
        ASSERT_TRUE(extension->hello("Default"));
        // Waits until the profile list holds exactly that one profile, so pairing is not attempted
        // before the hello is registered.
        ASSERT_TRUE(loaded(app, "main", R"js(await window[Symbol.for("framework.ipc")]
              .invoke("browser_native_profiles", { launch: false }).then((list) => list.length === 1))js"));

        // The eight calls are started without being awaited. Each one counts into `__settled` when
        // it ends either way, and the trailing catch swallows the rejection. The script returns at
        // once.
        ASSERT_EQ(in_page(app, "main", R"js(
          const bridge = window[Symbol.for("framework.ipc")];
          window.__settled = 0;
          for (let i = 0; i < 8; i++)
            bridge.invoke("browser_native_pair", { profileId: "Default", pairingCode: "crvnt1.code" + i })
              .finally(() => { window.__settled++; }).catch(() => undefined);
          return true;
        )js"),
                  true);
        // Every call reached the extension, which never answers.
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(extension->receive().has_value()) << "pair request " << i;

        // Runs while all eight pair calls are still pending. It stores a secret, asks the dialog
        // for a path, opens it, writes raw bytes over the ipc scheme and closes the resource.
        json writes = in_page(app, "main", R"js(
          const bridge = window[Symbol.for("framework.ipc")];
          const stored = await bridge.invoke("plugin:secure-storage|set_item", { key: "pair-waits", value: "kept" })
            .then(() => "stored", (e) => "failed: " + e);
          const path = await bridge.invoke("plugin:dialog|save", { defaultPath: "download.txt" });
          const rid = await bridge.invoke("plugin:fs|open", { path, options: { write: true, create: true, truncate: true } });
          const answer = await fetch("ipc://localhost/plugin%3Afs%7Cwrite?rid=" + rid,
                                     { method: "POST", body: new TextEncoder().encode("written") });
          const written = answer.status + " " + await answer.text();
          await bridge.invoke("plugin:resources|close", { rid });
          return { stored, written, settled: window.__settled };
        )js");
        ASSERT_TRUE(writes.is_object()) << writes.dump();
        EXPECT_EQ(writes["stored"], "stored");
        // Status 200 and body "7", the byte count of "written" (seven letters).
        EXPECT_EQ(writes["written"], "200 7");
        // Still 0 after both writes finished: no pair call ended, so none of them had to give way
        // for the writes.
        EXPECT_EQ(writes["settled"], 0) << "the pair calls wait up to 20 s for the extension";
        std::ifstream file(saved);
        // Reads the whole file into one string.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "written");
      },
      [](const framework::AppHandle& app) { corvanta::on_run_event(app, framework::RunEvent::Exit); });
}

}  // namespace
