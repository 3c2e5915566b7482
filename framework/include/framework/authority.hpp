#pragma once
// The command authority: which commands a page may call. Grants are resolved when the
// application is built; each check is a pure lookup by command key, window label and page, and
// gives what the call carries to its command. Service commands ("plugin:<service>|<command>")
// need a grant of their own; the application's own commands share one grant.

#include <framework/ipc.hpp>
#include <framework/result.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {

struct Grant {
  std::vector<std::string> windows;  // glob patterns of window labels
  bool local_only = true;            // only pages of the application's own asset protocol
  std::optional<int> scope;          // id of the allow-list that travels with the command
};

// What an admitted call carries to its command.
struct Resolution {
  std::shared_ptr<const Scope> scope;  // the grant's allow-list; empty when it has none
};

class Authority {
 public:
  // The application's own commands answer local pages of every window unless told otherwise.
  static Grant default_application_grant() { return Grant{{"*"}, true, std::nullopt}; }

  Authority() = default;
  Authority(std::map<std::string, Grant> grants, std::map<int, Scope> scopes,
            Grant application = default_application_grant());

  // The call's resolution, or the refusal text. Reads the command, the window label and whether
  // the page is local; changes nothing.
  Result<Resolution> resolve(const InvokeRequest& request) const;

  const std::map<std::string, Grant>& grants() const { return grants_; }
  const Grant& application_grant() const { return application_; }

 private:
  std::map<std::string, Grant> grants_;
  std::map<int, std::shared_ptr<const Scope>> scopes_;
  Grant application_ = default_application_grant();
};

// "*" matches any run of characters; every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace framework
