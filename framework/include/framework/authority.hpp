#pragma once
// The command authority: which service commands a page may call. Grants are resolved when the
// application is built; each check is a lookup by command key, window label and page origin.
// Commands without the "plugin:" prefix are the application's own and pass unchecked.

#include <framework/ipc.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace framework {

struct Grant {
  std::vector<std::string> windows;  // glob patterns of window labels
  bool local_only = true;            // only pages of the application's own asset protocol
  std::optional<int> scope;          // id of the allow-list that travels with the command
};

class Authority {
 public:
  Authority() = default;
  Authority(std::map<std::string, Grant> grants, std::map<int, Scope> scopes);

  // Nothing when the call may proceed (the request's scope is then set), else the refusal.
  std::optional<std::string> check(InvokeRequest& request) const;

  const std::map<std::string, Grant>& grants() const { return grants_; }

 private:
  std::map<std::string, Grant> grants_;
  std::map<int, std::shared_ptr<const Scope>> scopes_;
};

// "*" matches any run of characters; every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace framework
