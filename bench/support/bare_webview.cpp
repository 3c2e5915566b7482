// The floor of the start-up benchmark: a bare WebKitGTK window loading the page build from files.
// Writes lines to the file named by its second argument as the client does with its load probe:
// "signal" when the engine reports the page loaded, "load" once the page's load event has fired.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void write_probe(const char* file, const char* what) {
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%s\n", what);
    std::fclose(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer probe) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     write_probe(static_cast<const char*>(probe), "signal");
                     webkit_web_view_call_async_javascript_function(
                         view,
                         "return new Promise(r => document.readyState === 'complete' ? r() : addEventListener('load', () => r(), { once: true }))",
                         -1, nullptr, "load-probe", nullptr, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer probe) {
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                           if (!value) return;
                           g_object_unref(value);
                           write_probe(static_cast<const char*>(probe), "load");
                         },
                         probe);
                   }),
                   argv[2]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
}
