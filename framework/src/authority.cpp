/*
 * Decides whether a page's command call may run. resolve picks the grant (a "plugin:" command
 * needs its own entry in grants_, any other falls under the single application grant), checks the
 * caller's window label against the grant's '*' patterns with glob_match, refuses remote pages for
 * local-only grants, and attaches the grant's scope.
 */
#include <framework/authority.hpp>

namespace framework {

// Only '*' is special; every other character matches itself. Trace "a*c" on "abc": 'a' matches,
// '*' records star=1 and mark=1, 'c' fails on 'b', so the star absorbs 'b' and 'c' then matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with backtracking to the last star.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Backtrack: the last star absorbs one more character of text and matching resumes just
      // after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars were skipped above, so "main*" matches "main".
  return p == pattern.size();
}

Authority::Authority(std::map<std::string, Grant> grants, std::map<int, Scope> scopes, Grant application)
    : grants_(std::move(grants)), application_(std::move(application)) {
  // Scopes are shared as const, so every Resolution for the same id points at one object.
  for (auto& [id, scope] : scopes) scopes_[id] = std::make_shared<const Scope>(std::move(scope));
}

Result<Resolution> Authority::resolve(const InvokeRequest& request) const {
  const Grant* grant = &application_;
  if (request.command.starts_with("plugin:")) {
    auto found = grants_.find(request.command);
    if (found == grants_.end()) return Error{request.command + " not allowed. Command not found"};
    grant = &found->second;
  }
  bool window_ok = false;
  // One matching pattern suffices; a grant with no window patterns refuses every window.
  for (const auto& pattern : grant->windows) window_ok = window_ok || glob_match(pattern, request.window_label);
  if (!window_ok) return Error{request.command + " not allowed on window \"" + request.window_label + "\""};
  if (grant->local_only && !request.local) return Error{request.command + " not allowed for a remote page"};
  Resolution resolution;
  if (grant->scope) {
    auto scope = scopes_.find(*grant->scope);
    // An unknown scope id still yields a scope, an empty one, rather than none.
    resolution.scope = scope == scopes_.end() ? std::make_shared<const Scope>() : scope->second;
  }
  return resolution;
}

}  // namespace framework
