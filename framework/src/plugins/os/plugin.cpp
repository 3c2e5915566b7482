/*
 * Offers one command, "platform", which answers a fixed string chosen at compile time: "macos"
 * when building for Apple platforms, otherwise "linux".
 */
#include <framework/plugins.hpp>

namespace framework::plugins {

namespace {

class OsPlugin : public Plugin {
 public:
  std::string name() const override { return "os"; }
  std::vector<Command> commands() override {
#if defined(__APPLE__)
    static constexpr const char* platform = "macos";
#else
    static constexpr const char* platform = "linux";
#endif
    return {{"platform", {}, [](const AppHandle&, Invoke invoke) { invoke.responder.resolve(platform); }}};
  }
};

}  // namespace

std::unique_ptr<Plugin> os() { return std::make_unique<OsPlugin>(); }

}  // namespace framework::plugins
