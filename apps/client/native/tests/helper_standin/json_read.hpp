#pragma once
// The helper's tolerant readers for request members, in the stand-in's namespace.

#include "../../helper/src/json_read.hpp"

namespace standin {

using computer_use::integer_member;
using computer_use::member;
using computer_use::number_member;
using computer_use::text_member;

}  // namespace standin
