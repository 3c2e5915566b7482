#pragma once
// The client's single entry: decides between Chrome's native-messaging host and the desktop
// application, builds the application and runs it. Never returns.

namespace corvanta {

[[noreturn]] void run(int argc, char** argv);

}  // namespace corvanta
