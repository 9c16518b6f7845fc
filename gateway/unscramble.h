// Reading what "QX" records and the scrambled short form carry: the inverse of
// the library's scramble table, and the blank that its trailing-space rule may
// have added behind a text.
#pragma once

#include <string>
#include <string_view>

namespace brevio::gateway {

// A message as it was before scrambling. Only the first 80 bytes of a message are
// scrambled, so an 81st byte can only be the rule's blank, which is dropped.
std::string UnscrambleMessage(std::string_view scrambled);

// A recipient's name as it was before scrambling. A name is scrambled over its own
// length, so the rule's blank directly follows it: a trailing blank is dropped
// when the rule fires for the bytes before it.
std::string UnscrambleName(std::string_view scrambled);

}  // namespace brevio::gateway
