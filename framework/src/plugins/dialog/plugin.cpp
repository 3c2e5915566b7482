// Message and save dialogs, modal to the calling window. They answer through the "response"
// signal, so the main loop keeps running while a dialog is open.

#include <framework/app.hpp>
#include <framework/plugins.hpp>

#include "plugins/dialog/native_dialogs.hpp"
#include "plugins/fs/file_scope.hpp"

namespace framework::plugins {

namespace {

// Yields the fallback when the key is missing or holds anything but a string, null included.
std::string text_arg(const json& args, const char* key, std::string fallback) {
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : fallback;
}

class DialogPlugin : public Plugin {
 public:
  explicit DialogPlugin(DialogAnswers answers) : answers_(std::move(answers)) {}

  std::string name() const override { return "dialog"; }

  std::vector<Command> commands() override {
    // The handlers capture a copy of the answers, so they do not refer to the plugin object.
    auto answers = answers_;
    return {
        {"message",
         {{"message", ArgType::String},
          {"title", ArgType::String, Arg::Optional},
          {"kind", ArgType::String, Arg::Optional},
          {"buttons", ArgType::String, Arg::Optional}},
         [answers](const AppHandle& app, Invoke invoke) {
           const json& args = invoke.request.args;
           dialog::MessageRequest request;
           request.message = args["message"].get<std::string>();
           request.title = text_arg(args, "title", "");
           request.kind = text_arg(args, "kind", "info");
           const std::string buttons = text_arg(args, "buttons", "Ok");
           // Any other value is rejected before a dialog is built.
           if (buttons != "Ok" && buttons != "OkCancel")
             return invoke.responder.reject("invalid args `buttons` for command `message`: expected \"Ok\" or \"OkCancel\"");
           request.cancel = buttons == "OkCancel";
           // A preset answer, chosen from the message text alone, resolves the call and no dialog
           // is shown.
           if (answers.message)
             if (auto answer = answers.message(request.message)) return invoke.responder.resolve(*answer);
           // The copied responder resolves with true only for OK; Cancel, closing and destruction
           // give false.
           dialog::show_message(app, invoke.request.window_label, request,
                                [responder = invoke.responder](bool ok) { responder.resolve(ok); });
         }},
        {"save",
         {{"title", ArgType::String, Arg::Optional}, {"defaultPath", ArgType::String, Arg::Optional}},
         [answers](const AppHandle& app, Invoke invoke) {
           const json& args = invoke.request.args;
           dialog::SaveRequest request;
           if (args.contains("title") && args["title"].is_string()) request.title = args["title"].get<std::string>();
           if (args.contains("defaultPath") && args["defaultPath"].is_string())
             request.default_path = args["defaultPath"].get<std::string>();
           // Cancel resolves with null. A chosen path enters the file scope before the page learns
           // it, so a following fs open of that path is admitted.
           auto chosen = [app, responder = invoke.responder](std::optional<std::string> path) {
             if (!path) return responder.resolve(nullptr);
             fs::file_scope_of(app).allow(*path);
             responder.resolve(*path);
           };
           // A preset path also goes through chosen, so it is allowed in the scope like a path
           // picked in the dialog.
           if (answers.save)
             if (auto answer = answers.save(request.default_path)) return chosen(*answer);
           dialog::show_save(app, invoke.request.window_label, request, std::move(chosen));
         }},
    };
  }

 private:
  DialogAnswers answers_;
};

}  // namespace

std::unique_ptr<Plugin> dialog(DialogAnswers answers) { return std::make_unique<DialogPlugin>(std::move(answers)); }

}  // namespace framework::plugins
