/*
 * Turns a handled request into text: a JSON line for the record file, the same members for the
 * inbox API, and a short line for the console. AddJsonMembers is the core of both JSON forms, and
 * RecordLine adds how the sending of the replies went. Members depend on the request's kind, with
 * null where a value is absent, so that requests of one kind have the same keys, raw aside.
 * Request texts are converted from CP949 to UTF-8 on the way. Nothing is kept between calls.
 */
#include <cstdio>

#include "common/json/writer.h"
#include "handled_request.h"
#include "text/code_page.h"

namespace brevio::gateway {
namespace {

std::string Utf8(std::string_view cp949) { return text::Cp949ToUtf8(cp949); }

void AddValues(json::JsonObject& object, const std::optional<ReplyValues>& values) {
  if (values) {
    object.Number("value1", values->value1).Number("value2", values->value2);
  } else {
    object.Null("value1").Null("value2");
  }
}

void AddMessage(json::JsonObject& object, const HandledRequest& handled) {
  const Request& request = handled.request;
  const bool short_form = request.kind == RequestKind::short_form;
  if (handled.sequence) {
    json::JsonObject place;
    place.Number("no", handled.sequence->no);
    if (handled.sequence->count) {
      place.Number("count", *handled.sequence->count);
    } else {
      place.Null("count");
    }
    object.Raw("sequence", place.Finish());
  } else {
    object.Null("sequence");
  }
  // The short form is given no account, so these three keys are null rather than empty strings.
  if (short_form) {
    object.Null("account").Null("user_code").Null("user_extra");
  } else {
    object.String("account", Utf8(request.user_id))
        .String("user_code", Utf8(request.user_code))
        .String("user_extra", Utf8(request.user_extra));
  }
  object.String("dest", Utf8(request.dest()))
      .String("sender", Utf8(request.sender()))
      .String("name", Utf8(request.dest_name))
      .String("message", Utf8(request.message));
  if (request.kind == RequestKind::url_unit || request.kind == RequestKind::url_batch) {
    object.String("url", Utf8(request.url));
  } else {
    object.Null("url");
  }
  if (request.reservation) {
    object.Raw("reservation", json::JsonObject()
                                  .String("date", Utf8(request.reserve_date))
                                  .String("time", Utf8(request.reserve_time))
                                  .Finish());
  } else {
    object.Null("reservation");
  }
  object.Number("member_no", request.member_no).Bool("scrambled", request.scrambled);
}

void AddOutcome(json::JsonObject& object, const HandledRequest& handled) {
  object.String("outcome", OutcomeName(handled.outcome)).String("reason", handled.outcome.reason);
}

// Bytes are replaced in the UTF-8 text, where those of a multibyte character are all 0x80 or
// above, so no character is broken. A quote inside the text stays as it is: the result is for
// reading, not for parsing.
std::string Quoted(const std::string& cp949) {
  std::string text = Utf8(cp949);
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return "\"" + text + "\"";
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down, where a plain cast would round toward zero: one millisecond before 1970 falls on
  // 1969-12-31 at 23:59:59.999, and the clock part is never negative. Digits below a millisecond
  // are dropped, so 1.2349 seconds after the epoch gives 1970-01-01T00:00:01.234Z.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<milliseconds>(time - day)};
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

// Null for not_meant, which RecordLine writes as a JSON null. The switch has no default, so that a
// compiler can warn when a new Delivery value is left out.
const char* DeliveryName(Delivery delivery) {
  switch (delivery) {
    case Delivery::sent:
      return "sent";
    case Delivery::partial:
      return "partial";
    case Delivery::not_sent:
      return "not_sent";
    case Delivery::not_meant:
      break;
  }
  return nullptr;
}

std::string RecordLine(const HandledRequest& handled, bool with_raw) {
  json::JsonObject object;
  AddJsonMembers(object, handled, with_raw);
  const auto add = [&object](const char* name, Delivery delivery) {
    if (const char* text = DeliveryName(delivery)) {
      object.String(name, text);
    } else {
      object.Null(name);
    }
  };
  add("reply", handled.reply_delivery);
  const RequestKind kind = handled.request.kind;
  // AddJsonMembers writes no closing member for cash and login, and here too the key is left out,
  // not set to null.
  if (kind != RequestKind::cash && kind != RequestKind::login) {
    add("closing_record", handled.closing_delivery);
  }
  return object.Finish();
}

std::string JsonLine(const HandledRequest& handled, bool with_raw) {
  json::JsonObject object;
  AddJsonMembers(object, handled, with_raw);
  return object.Finish();
}

// Appends to an object that the caller has begun and will finish, so that RecordLine and
// EntryDetailJson can add members of their own. Those need names not used here, or a key would
// come twice.
void AddJsonMembers(json::JsonObject& object, const HandledRequest& handled, bool with_raw) {
  const Request& request = handled.request;
  object.String("time", UtcTimestamp(handled.time))
      .Number("request", static_cast<long long>(handled.number))
      .Number("connection", static_cast<long long>(handled.connection))
      .String("listener", handled.listener)
      .String("kind", KindName(request.kind));
  switch (request.kind) {
    case RequestKind::cash:
      object.String("account", Utf8(request.user_id))
          .String("user_code", Utf8(request.user_code))
          .Number("query", request.query_code);
      AddOutcome(object, handled);
      AddValues(object, handled.values);
      break;
    case RequestKind::login:
      object.String("account", Utf8(request.user_id));
      AddOutcome(object, handled);
      if (handled.login) {
        const LoginAnswer& login = *handled.login;
        object.String("text", Utf8(login.text.view()))
            .String("number",
                    Utf8(std::string(login.no1.view()) + "-" + std::string(login.no2.view()) + "-" +
                         std::string(login.no3.view())));
      } else {
        object.Null("text").Null("number");
      }
      AddValues(object, handled.values);
      break;
    // Every kind besides cash and login is written as a message, so a new kind ends up here unless
    // it gets a case.
    default:
      AddMessage(object, handled);
      AddOutcome(object, handled);
      AddValues(object, handled.values);
      if (handled.closing) {
        object.Raw("closing", json::JsonObject()
                                  .Number("value1", handled.closing->value1)
                                  .Number("value2", handled.closing->value2)
                                  .Finish());
      } else {
        object.Null("closing");
      }
  }
  if (with_raw) object.String("raw", json::HexBytes(handled.raw));
}

std::string ConsoleLine(const HandledRequest& handled) {
  const Request& request = handled.request;
  // Appended piece by piece: GCC 12 at -O3 misreads "text" + std::string as an
  // overlapping copy (-Wrestrict).
  std::string line;
  const auto add = [&line](std::initializer_list<std::string_view> pieces) {
    // The text is copied at once, so a piece may view a temporary, such as a to_string result,
    // which lives until the add call is over.
    for (const std::string_view piece : pieces) line.append(piece);
  };
  add({"#", std::to_string(handled.number), " ", handled.listener, " ", KindName(request.kind)});
  if (handled.sequence) {
    const std::optional<std::int32_t>& count = handled.sequence->count;
    // Number 2 of 5 reads 2/5, or 2/? when the count is not known.
    add({" ", std::to_string(handled.sequence->no), "/", count ? std::to_string(*count) : "?"});
  }
  if (request.kind != RequestKind::short_form) add({" ", Utf8(request.user_id)});
  if (request.kind == RequestKind::cash) {
    add({" query ", std::to_string(request.query_code)});
  } else if (request.is_message()) {
    add({" -> ", Utf8(request.dest())});
    if (!request.dest_name.empty()) add({" ", Quoted(request.dest_name)});
    add({" ", Quoted(request.message)});
    if (!request.url.empty()) add({" ", Utf8(request.url)});
  }
  add({": ", OutcomeName(handled.outcome)});
  if (handled.outcome.reason != "accepted") add({" (", handled.outcome.reason, ")"});
  // Only an accepted cash query shows its values here; the record line has them for the other
  // kinds too.
  if (handled.values && request.kind == RequestKind::cash && handled.outcome.accepted()) {
    add({" ", std::to_string(handled.values->value1), " ", std::to_string(handled.values->value2)});
  }
  if (handled.closing) {
    add({", closing record ", std::to_string(handled.closing->value1), " ",
         std::to_string(handled.closing->value2)});
  }
  // The texts are the client's bytes: a control byte among them (a line feed, an
  // escape sequence) must neither start a line of its own nor reach the terminal.
  for (char& c : line) {
    // The cast matters where char is signed: the bytes of Korean text in UTF-8 would be negative,
    // hence below 0x20, and would turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

}  // namespace brevio::gateway
