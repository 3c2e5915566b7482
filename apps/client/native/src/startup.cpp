/*
 * Start-up helpers used by run. They spot a Chrome messaging-host launch from its first argument,
 * build the application context on its own thread with a larger stack and wait for it, and raise
 * "main" when a second instance starts. In automation builds only, they also supply the switch and
 * the save-dialog answers for a test driver.
 */
#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "build_settings.hpp"
#include "context/configuration.hpp"

namespace corvanta::startup {

bool is_host_launch(int argc, char** argv) {
  // A null argv[1], or a program name given alone, is not a host launch.
  return argc > 1 && argv[1] && std::string_view(argv[1]).starts_with(extension_origin_prefix);
}

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;

struct Construction {
  framework::Context context;
  bool failed = false;
};

void* construct(void* data) {
  auto* job = static_cast<Construction*>(data);
  // Every exception is turned into the flag, since one escaping a thread's start routine would
  // call std::terminate.
  try {
    job->context = context::build_context(framework::embedded_assets());
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

framework::Context build_context_on_thread() {
  Construction job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, construct, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::exit(101);
  }
  // The job lives on this frame, so the thread must have finished before the job is read or goes
  // away.
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fputs("The generated application context failed during its creation.\n", stderr);
    std::exit(101);
  }
  return std::move(job.context);
}

void on_second_instance(const framework::AppHandle& app, std::vector<std::string>, std::string) {
  if (auto main = app.get_window("main")) {
    main->show();
    main->set_focus();
  }
}

// A release holds neither the switch nor the variables: nothing it is given can hand its window to
// a driver.
#if CORVANTA_AUTOMATION

bool automation_requested(int argc, char** argv) {
  const char* allowed = std::getenv("CORVANTA_ALLOW_AUTOMATION");
  // Only the exact text "1" allows it; "true" or "01" do not.
  if (!allowed || std::string_view(allowed) != "1") return false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") return true;
  return false;
}

framework::plugins::DialogAnswers automation_dialog_answers(bool automation) {
  framework::plugins::DialogAnswers answers;
  const char* folder = std::getenv("CORVANTA_AUTOMATION_SAVE_DIR");
  if (!automation || !folder || !*folder) return answers;
  answers.save = [dir = std::filesystem::path(folder)](const std::optional<std::string>& proposed)
      -> std::optional<std::optional<std::string>> {
    // filename() drops any folders, so "../x/report.pdf" saves as report.pdf inside the folder; an
    // empty, "." or ".." name becomes "download".
    std::filesystem::path name = std::filesystem::path(proposed.value_or("")).filename();
    if (name.empty() || name == "." || name == "..") name = "download";
    return std::optional<std::string>((dir / name).string());
  };
  return answers;
}

#else

bool automation_requested(int, char**) { return false; }

framework::plugins::DialogAnswers automation_dialog_answers(bool) { return {}; }

#endif

}  // namespace corvanta::startup
