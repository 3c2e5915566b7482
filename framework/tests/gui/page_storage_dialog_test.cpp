// Secure storage and the real GTK save dialog, both reached by a page in a real window: records
// set, read, overwritten and removed through the page's commands; the dialog proposes the page's
// name, Cancel answers null, Save answers the chosen path, which the page may then write.
#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include "support/pages.hpp"

namespace {

using testing_support::compress;

using framework::json;

// Only the module script runs the test; the page has no body content.
constexpr std::string_view storage_page = R"(<!doctype html><html><head><script type="module" src="/main.js"></script></head></html>)";

// The steps run in order inside one try, so any unexpected failure still reaches report as
// r.failure. set resolves null on success. The text "null" is stored as text, while a null value
// removes the record. clear has no grant and must be rejected. The first save dialog is cancelled
// and the second returns a path. That path is opened and written with a raw POST to the ipc:
// scheme, whose answer is parsed as JSON.
constexpr std::string_view storage_script = R"(
const b = window[Symbol.for("framework.ipc")];
const attempt = async (f) => { try { return await f(); } catch (e) { return "rejected: " + e; } };
const get = (key) => attempt(() => b.invoke("plugin:secure-storage|get_item", { key }));
const set = (key, value) => attempt(() => b.invoke("plugin:secure-storage|set_item", { key, value }));
const r = {};
try {
r.missing = await get("page.session");
r.setFirst = await set("page.session", '{"token":"t1"}');
r.first = await get("page.session");
await set("page.session", "second ✓");
r.second = await get("page.session");
await set("page.session", "null");
r.nullText = await get("page.session");
await set("page.session", null);
r.removed = await get("page.session");
await set("page.kept", "kept value");
r.clear = await attempt(() => b.invoke("plugin:secure-storage|clear", {}));

r.cancelled = await attempt(() => b.invoke("plugin:dialog|save", { title: "Save file", defaultPath: "first.csv" }));
r.chosen = await attempt(() => b.invoke("plugin:dialog|save", { title: "Save file", defaultPath: "report.csv" }));
const file = await b.invoke("plugin:fs|open", { path: r.chosen, options: { write: true, create: true, truncate: true } });
const res = await fetch("ipc://localhost/" + encodeURIComponent("plugin:fs|write") + "?rid=" + file, { method: "POST", body: new TextEncoder().encode("a,b\n1,2\n") });
r.written = JSON.parse(await res.text());
await b.invoke("plugin:resources|close", { rid: file });
} catch (e) { r.failure = String(e); }
await b.invoke("report", r);
)";

// What the test saw of each save dialog before answering it.
struct DialogsSeen {
  // Appended in the order dialogs were answered, one title and one proposed name each.
  std::vector<std::string> titles, names;
};

// A depth-first search for the first file chooser widget. Only the list is freed, not the children
// it names.
GtkWidget* chooser_widget(GtkWidget* widget) {
  if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child && !found; child = child->next) found = chooser_widget(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

// Answers the next save dialog that shows: the first with Cancel, later ones with Save into `dir`.
gboolean answer_dialogs(gpointer data) {
  // Holds where to record what was seen and the folder that Save should use.
  auto* state = static_cast<std::pair<DialogsSeen*, std::filesystem::path>*>(data);
  GtkFileChooser* dialog = nullptr;
  // Picks the first visible file chooser dialog not yet answered, because a dialog can still be
  // listed briefly after its answer.
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item && !dialog; item = item->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
        !g_object_get_data(G_OBJECT(item->data), "answered"))
      dialog = GTK_FILE_CHOOSER(item->data);
  g_list_free(windows);
  // Nothing to answer yet; the timer keeps polling until the test removes it.
  if (!dialog) return G_SOURCE_CONTINUE;
  // Answering may destroy the dialog, so it is marked and read first.
  g_object_set_data(G_OBJECT(dialog), "answered", GINT_TO_POINTER(1));
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  char* name = gtk_file_chooser_get_current_name(dialog);
  state->first->titles.push_back(title ? title : "");
  state->first->names.push_back(name ? name : "");
  g_free(name);
  // The first dialog seen is cancelled; every later one saves into the folder with the proposed
  // name.
  if (state->first->names.size() == 1) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  } else {
    gtk_file_chooser_set_current_folder(dialog, state->second.c_str());
    // As Enter in the name field: the chooser's own request to answer with Save.
    g_signal_emit_by_name(chooser_widget(GTK_WIDGET(dialog)), "response-requested");
  }
  return G_SOURCE_CONTINUE;
}

// Reads the record straight from the secret service under this test's identifier, bypassing the
// framework. It yields empty text when no record exists, since errors are discarded.
std::string lookup(const std::string& account) {
  const std::string command = "secret-tool lookup service io.example.page-storage.test account " + account + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(no secret-tool)";
  std::string out;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace

TEST(PageServices, SecureStorageAndTheSaveDialogAnswerThePage) {
  // GTK's own dialog, not a desktop portal; settings in memory, so no settings service outlives the test.
  unsetenv("GTK_USE_PORTAL");
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // The process id keeps concurrent runs from sharing a folder.
  const auto dir = std::filesystem::temp_directory_path() / ("page-dialog-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  auto html = compress(storage_page);
  auto js = compress(storage_script);
  std::array<framework::StoredAsset, 2> assets{{{"/index.html", html}, {"/main.js", js}}};
  std::array<std::string_view, 0> no_hashes{};
  framework::AssetStore store(assets, no_hashes, {});

  framework::Context context;
  context.identifier = "io.example.page-storage.test";
  context.product_name = "Page services";
  framework::WindowConfig main_window;
  main_window.label = "main";
  context.windows = {main_window};
  context.policy = "default-src 'self'; script-src 'self'; connect-src 'self' ipc:";
  context.assets = &store;
  std::map<std::string, framework::Grant> grants;
  // No grant for clear, which the page expects to be rejected.
  for (const char* key : {"plugin:secure-storage|get_item", "plugin:secure-storage|set_item", "plugin:dialog|save",
                          "plugin:fs|open", "plugin:fs|write", "plugin:resources|close"})
    grants[key] = framework::Grant{{"main"}, true, std::nullopt};
  context.authority = framework::Authority(grants, {});

  json results;
  framework::Builder builder;
  builder.plugin(framework::plugins::dialog()).plugin(framework::plugins::fs()).plugin(framework::plugins::secure_storage());
  builder.invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
    if (invoke.request.command != "report") return false;
    results = invoke.request.args;
    invoke.responder.resolve(nullptr);
    app.exit(0);
    return true;
  });
  char name[] = "page_storage_dialog_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  ASSERT_TRUE(app) << app.error();

  DialogsSeen seen;
  // Must outlive both timeouts, which receive its address.
  std::pair<DialogsSeen*, std::filesystem::path> dialogs{&seen, dir};
  // Checks for a dialog every 50 ms.
  guint answering = g_timeout_add(50, answer_dialogs, &dialogs);
  auto handle = app.value()->handle();
  // After 60 seconds the run is ended with code 3; the callback has no captures, so it converts to
  // a plain source function.
  guint deadline = g_timeout_add_seconds(60, [](gpointer data) -> gboolean {
    static_cast<framework::AppHandle*>(data)->exit(3);
    return G_SOURCE_REMOVE;
  }, &handle);
  int code = app.value()->run([](const framework::AppHandle&, framework::RunEvent) {});
  // When the deadline fired, its source returned G_SOURCE_REMOVE and is already gone.
  if (code == 0) g_source_remove(deadline);
  g_source_remove(answering);
  ASSERT_EQ(code, 0) << "the page did not finish after " << seen.names.size() << " dialogs: " << results.dump();

  EXPECT_EQ(results["missing"], nullptr);
  EXPECT_EQ(results["setFirst"], nullptr);
  EXPECT_EQ(results["first"], R"({"token":"t1"})");
  EXPECT_EQ(results["second"], "second ✓");
  EXPECT_EQ(results["nullText"], "null");
  EXPECT_EQ(results["removed"], nullptr);
  EXPECT_TRUE(results["clear"].get<std::string>().starts_with("rejected: ")) << results["clear"];
  // kept survives because clear was refused; session was removed by setting null.
  EXPECT_EQ(lookup("secure-storage.page.kept"), "kept value");
  // The framework stores each key under the account secure-storage.<key>.
  EXPECT_EQ(lookup("secure-storage.page.session"), "");

  EXPECT_EQ(seen.titles, (std::vector<std::string>{"Save file", "Save file"}));
  EXPECT_EQ(seen.names, (std::vector<std::string>{"first.csv", "report.csv"}));
  EXPECT_EQ(results["cancelled"], nullptr);
  EXPECT_EQ(results["chosen"], (dir / "report.csv").string());
  // 8 is the byte length of "a,b\n1,2\n".
  EXPECT_EQ(results["written"], 8);
  std::ifstream in(dir / "report.csv");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a,b\n1,2\n");
  // The cancelled dialog must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "first.csv"));
  std::filesystem::remove_all(dir);
}
