/*
 * Registers this executable with XDG desktops as the handler of the configured URL schemes.
 * registration_for reads the folders and the executable from the environment. register_schemes
 * then asks declared_by_system whether the first system entry of the id already runs this
 * executable for every scheme. If so, it only removes a leftover user entry that
 * is_registration_entry recognizes; otherwise it writes the user's entry and then the defaults in
 * mimeapps.list, each through write_atomically. entry_value, exec_program and on_path read entries
 * back, undoing exec_line's quoting and the desktop entry string escapes.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "plugins/deep_link/registration.hpp"

namespace framework::deep_link {

namespace {

// The text goes to a file beside the target, which is then renamed over it, so a reader sees
// either the old file or the whole new one. A failed create_directories is not reported here; the
// open then fails and is reported as the write error.
Status write_atomically(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return Error{"cannot write " + temporary.string()};
  }
  std::filesystem::rename(temporary, path, error);
  if (error) return Error{"cannot replace " + path.string() + ": " + error.message()};
  return success();
}

// A missing or unreadable file reads as empty, and declared_by_system treats an empty entry as
// absent.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// Each scheme gives one item with its own trailing semicolon: {"a", "b"} yields
// "x-scheme-handler/a;x-scheme-handler/b;".
std::string mime_types(const std::vector<std::string>& schemes) {
  std::string mime;
  for (const auto& scheme : schemes) mime += "x-scheme-handler/" + scheme + ";";
  return mime;
}

std::string entry_text(const Registration& r, const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=" + r.name + "\nExec=" + exec +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_types(r.schemes) + "\n";
}

// The value of `key` in the [Desktop Entry] group, unescaped as desktop entries escape strings.
std::optional<std::string> entry_value(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  bool in_entry = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) in_entry = line == "[Desktop Entry]";
    if (!in_entry || !line.starts_with(key + "=")) continue;
    std::string value;
    for (size_t i = key.size() + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char next = line[++i];
        // \s, \n, \t and \r become their characters, and any other escaped character stands for
        // itself, so a doubled backslash becomes one; a backslash at the line's end is kept.
        value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
      } else {
        value += line[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

// The program of an Exec value: its first word, quoted or not.
std::string exec_program(const std::string& exec) {
  std::string program;
  if (exec.starts_with('"')) {
    for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
    return program;
  }
  return exec.substr(0, exec.find(' '));
}

std::filesystem::path on_path(const std::string& program) {
  // A name containing a slash is used as written. Otherwise each PATH folder is tried in order for
  // an executable file, an empty folder meaning the working folder, and an empty path means none
  // had one.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// An entry exactly as register_schemes writes it, for whichever executable.
bool is_registration_entry(const std::string& text, const Registration& r) {
  const auto exec = entry_value(text, "Exec");
  // Rebuilding the entry from the program it names and comparing every byte means an entry the
  // user edited is never taken for one written here.
  if (!exec || !exec->ends_with(" %u")) return false;
  return text == entry_text(r, exec_line(exec_program(*exec)));
}

std::filesystem::path user_folder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative value is ignored, as the XDG rules require; without HOME the fallback goes under
  // /tmp.
  if (value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / fallback;
}

}  // namespace

bool declared_by_system(const Registration& r) {
  for (const auto& dir : r.system_data) {
    const std::string text = read_file(dir / "applications" / r.desktop_id);
    if (text.empty()) continue;
    // Only the first entry of an id counts: it hides those after it.
    const auto exec = entry_value(text, "Exec");
    const auto mime = entry_value(text, "MimeType").value_or("");
    const auto program = exec ? on_path(exec_program(*exec)) : std::filesystem::path();
    std::error_code error;
    if (program.empty() || !std::filesystem::equivalent(program, r.executable, error) || error) return false;
    // Wrapping the list in semicolons matches whole items only: "x-scheme-handler/app;" becomes
    // ";x-scheme-handler/app;;", which contains the item of scheme "app" but not that of "ap".
    for (const auto& scheme : r.schemes)
      if ((";" + mime + ";").find(";x-scheme-handler/" + scheme + ";") == std::string::npos) return false;
    return true;
  }
  return false;
}

std::string exec_line(const std::filesystem::path& executable) {
  // Quoting of desktop entries, under their string escapes: a quoted '"', '`' or
  // '$' is written \\c, a backslash as four of them; '%' is always doubled.
  const std::string text = executable.string();
  const bool plain = text.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos;
  if (plain) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote is written as two backslashes and the quote; entry_value's unescape turns that into
    // backslash-quote, and exec_program into a bare quote. A backslash likewise becomes four, then
    // two, then one.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string updated_mimeapps(const std::string& existing, const std::string& desktop_id, const std::vector<std::string>& schemes) {
  std::istringstream in(existing);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto is_ours = [&](const std::string& line) {
    for (const auto& scheme : schemes)
      if (line.starts_with("x-scheme-handler/" + scheme + "=")) return true;
    return false;
  };
  std::vector<std::string> ours;
  for (const auto& scheme : schemes) ours.push_back("x-scheme-handler/" + scheme + "=" + desktop_id);
  std::vector<std::string> out;
  bool in_defaults = false, placed = false;
  for (const auto& line : lines) {
    if (line.starts_with("[")) {
      if (in_defaults && !placed) out.insert(out.end(), ours.begin(), ours.end()), placed = true;
      in_defaults = line == "[Default Applications]";
    }
    if (in_defaults && is_ours(line)) continue;
    out.push_back(line);
    // The new defaults go right after the header, each time that header appears.
    if (line == "[Default Applications]") out.insert(out.end(), ours.begin(), ours.end()), placed = true;
  }
  if (!placed) {
    // A new group at the end gets one blank line before it, unless the text is empty or already
    // ends with a blank line. Empty input yields the header and one line per scheme, e.g.
    // x-scheme-handler/demo=demo.desktop.
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    out.emplace_back("[Default Applications]");
    out.insert(out.end(), ours.begin(), ours.end());
  }
  std::string text;
  for (const auto& line : out) text += line + "\n";
  return text;
}

Status register_schemes(const Registration& r) {
  // With no schemes, or with no executable because /proc/self/exe could not be read, nothing is
  // written and the call still succeeds.
  if (r.schemes.empty() || r.executable.empty()) return success();
  const auto own = r.data_home / "applications" / r.desktop_id;
  if (declared_by_system(r)) {
    std::error_code error;
    if (is_registration_entry(read_file(own), r)) std::filesystem::remove(own, error);
    return success();
  }
  // The entry is written before the list, so no default names a missing entry; if that write
  // fails, mimeapps.list is left untouched.
  if (auto written = write_atomically(own, entry_text(r, exec_line(r.executable))); !written) return written;
  const auto list = r.config_home / "mimeapps.list";
  std::string existing;
  if (std::ifstream in(list, std::ios::binary); in) existing.assign(std::istreambuf_iterator<char>(in), {});
  return write_atomically(list, updated_mimeapps(existing, r.desktop_id, r.schemes));
}

Registration registration_for(const std::string& identifier, const std::string& name, std::vector<std::string> schemes) {
  Registration r;
  r.data_home = user_folder("XDG_DATA_HOME", ".local/share");
  r.config_home = user_folder("XDG_CONFIG_HOME", ".config");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(list, dir, ':');)
    if (dir.starts_with('/')) r.system_data.emplace_back(dir);
  r.desktop_id = identifier + ".desktop";
  r.name = name;
  std::error_code error;
  // On failure the error is kept and executable stays empty, so register_schemes writes nothing.
  r.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  r.schemes = std::move(schemes);
  return r;
}

}  // namespace framework::deep_link
