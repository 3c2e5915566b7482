#include "lib.hpp"

#include <cstdlib>

namespace corvanta {

void run(int, char**) { std::exit(0); }

}  // namespace corvanta
