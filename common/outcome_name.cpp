/*
 * Maps each Outcome to a string literal, so the returned pointer stays valid for the whole run and
 * is not to be freed.
 */
#include "common/outcome_name.h"

namespace brevio::cli {

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::accepted:
      return "accepted";
    case Outcome::refused:
      return "refused";
    case Outcome::other_status:
      return "other_status";
    case Outcome::bad_destination:
      return "bad_destination";
    case Outcome::invalid_text:
      return "invalid_text";
    case Outcome::text_too_long:
      return "text_too_long";
    case Outcome::bad_setting:
      return "bad_setting";
    case Outcome::lookup_failed:
      return "lookup_failed";
    case Outcome::connect_failed:
      return "connect_failed";
    case Outcome::send_failed:
      return "send_failed";
    case Outcome::receive_failed:
      return "receive_failed";
    case Outcome::socket_library:
      return "socket_library";
    case Outcome::list_not_opened:
      return "list_not_opened";
    // Leaves the switch to share the final return, which also answers a value that matches no
    // case. Without a default label, compilers that warn about unhandled enumerators can point out
    // a new one.
    case Outcome::not_attempted:
      break;
  }
  return "not_attempted";
}

}  // namespace brevio::cli
