/*
 * Shows GTK message and save dialogs and hands each answer to a std::function. Each callback lives
 * in a heap Boxed that serves as the "response" handler's data. The handler takes the callback out
 * with std::exchange before calling it and then releases the dialog. The handler's destroy notify
 * frees the box, calling the callback with the negative answer only if no response came first.
 */
#include <gtk/gtk.h>

#include <filesystem>

#include "plugins/dialog/native_dialogs.hpp"

namespace framework::dialog {

namespace {

// An unknown label gives no parent, and the dialog then opens on its own.
GtkWindow* parent_of(const AppHandle& app, const std::string& label) {
  auto window = app.get_window(label);
  return window ? GTK_WINDOW(window->native_window()) : nullptr;
}

template <class F>
struct Boxed {
  F callback;
};

}  // namespace

void show_message(const AppHandle& app, const std::string& window, const MessageRequest& request,
                  std::function<void(bool)> answered) {
  // Any kind other than "warning" or "error" shows as info.
  GtkMessageType type = request.kind == "warning" ? GTK_MESSAGE_WARNING
                        : request.kind == "error" ? GTK_MESSAGE_ERROR
                                                  : GTK_MESSAGE_INFO;
  // The message is passed through "%s", so a '%' in it is printed instead of read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_of(app, window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, request.cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", request.message.c_str());
  if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  auto* box = new Boxed<std::function<void(bool)>>{std::move(answered)};
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
  // Closing the window by other means gives a response other than OK, which answers false.
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                          auto* box = static_cast<Boxed<std::function<void(bool)>>*>(data);
                          if (box->callback) std::exchange(box->callback, nullptr)(response == GTK_RESPONSE_OK);
                          // Destroying the dialog disconnects this handler and runs the destroy
                          // notify below; the callback is already empty by then, so it is not
                          // called a second time.
                          gtk_widget_destroy(GTK_WIDGET(dialog));
                        }),
                        box, [](gpointer data, GClosure*) {
                          auto* box = static_cast<Boxed<std::function<void(bool)>>*>(data);
                          if (box->callback) box->callback(false);  // destroyed unanswered, as with its window
                          delete box;
                        },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

void show_save(const AppHandle& app, const std::string& window, const SaveRequest& request,
               std::function<void(std::optional<std::string>)> answered) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr,
                                                              parent_of(app, window), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                              nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (request.default_path && !request.default_path->empty()) {
    const std::filesystem::path proposed(*request.default_path);
    // The folder is set only when the proposed parent exists. The name is set either way, and it
    // is empty for a path that ends in a slash.
    if (proposed.has_parent_path() && std::filesystem::is_directory(proposed.parent_path()))
      gtk_file_chooser_set_current_folder(files, proposed.parent_path().c_str());
    gtk_file_chooser_set_current_name(files, proposed.filename().c_str());
  }
  using Callback = std::function<void(std::optional<std::string>)>;
  auto* box = new Boxed<Callback>{std::move(answered)};
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                          auto* box = static_cast<Boxed<Callback>*>(data);
                          std::optional<std::string> path;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            // A null filename, as for a choice that is not a local file, answers
                            // as if nothing was chosen.
                            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                              path = name;
                              g_free(name);
                            }
                          }
                          if (box->callback) std::exchange(box->callback, nullptr)(std::move(path));
                          // The native chooser is a plain object, not a widget, so it is released
                          // by dropping the reference gtk_file_chooser_native_new returned instead
                          // of by destroying it.
                          g_object_unref(dialog);
                        }),
                        box, [](gpointer data, GClosure*) {
                          auto* box = static_cast<Boxed<Callback>*>(data);
                          if (box->callback) box->callback(std::nullopt);
                          delete box;
                        },
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace framework::dialog
