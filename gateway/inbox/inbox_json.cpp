/*
 * Builds the JSON text the inbox API answers with: entries, pages, kinds, the summary and errors.
 * Arrays are strung together by hand and objects come from json::JsonObject, one nested in the
 * other by passing finished text to Raw. A list reuses the JSON already held in an entry's event
 * where there is one, while the detail is built afresh because it needs the raw hex. Nothing is
 * kept between calls.
 */
#include "inbox_json.h"

#include "common/json/writer.h"
#include "record_map.h"

namespace brevio::gateway {
namespace {

// A value above 9223372036854775807 would come out negative.
long long Count(std::uint64_t n) { return static_cast<long long>(n); }

std::string LayoutJson(const std::vector<NamedField>& fields) {
  std::string layout = "[";
  for (const NamedField& field : fields) {
    // The size is 1 only while the text is just "[", so the first field gets no comma and an empty
    // list gives "[]".
    if (layout.size() > 1) layout += ',';
    layout += json::JsonObject()
                  .String("name", field.name)
                  .Number("offset", Count(field.offset))
                  .Number("width", Count(field.width))
                  .Finish();
  }
  return layout + "]";
}

// What the page calls each kind.
std::string_view KindWord(RequestKind kind) {
  // There is no default case: a kind without a case here gets the empty word below.
  switch (kind) {
    case RequestKind::held:
      return "held send";
    case RequestKind::unit:
      return "single send";
    case RequestKind::batch:
      return "list entry";
    case RequestKind::secret:
      return "scrambled send";
    case RequestKind::url_unit:
      return "URL send";
    case RequestKind::url_batch:
      return "URL list entry";
    case RequestKind::cash:
      return "balance";
    case RequestKind::login:
      return "login";
    case RequestKind::short_form:
      return "short form";
  }
  return "";
}

}  // namespace

std::string KindsJson() {
  std::string kinds = "[";
  const auto add = [&kinds](RequestKind kind) {
    if (kinds.size() > 1) kinds += ',';
    kinds +=
        json::JsonObject().String("kind", KindName(kind)).String("word", KindWord(kind)).Finish();
  };
  for (const records::KindCode& code : records::kKindCodes) add(code.kind);
  // Added by hand after the table, so listing it in kKindCodes too would show it twice.
  add(RequestKind::short_form);
  return kinds + "]";
}

std::string EntryJson(const InboxEntry& entry) {
  // The copy is needed because json() is a view into the entry's event. For arrival 7 the JSON
  // begins at 27, after "id: 7\n" (6), "event: request\n" (15) and "data: " (6).
  return entry.event.empty() ? JsonLine(entry.handled, false) : std::string(entry.json());
}

std::string EntryDetailJson(const InboxEntry& entry) {
  const HandledRequest& handled = entry.handled;
  json::JsonObject object;
  AddJsonMembers(object, handled, true);
  object.Raw("layout", LayoutJson(RecordFields(handled.request.kind, handled.request.scrambled)));
  if (handled.closing_raw.empty()) {
    // Both keys are present either way, so a reader can test for null instead of a missing key.
    object.Null("closing_raw").Null("closing_layout");
  } else {
    object.String("closing_raw", json::HexBytes(handled.closing_raw))
        .Raw("closing_layout", LayoutJson(ClosingRecordFields()));
  }
  return object.Finish();
}

std::string PageJson(const InboxPage& page) {
  std::string list = "[";
  for (const EntryPointer& entry : page.entries) {
    if (list.size() > 1) list += ',';
    if (entry->event.empty()) {
      list += EntryJson(*entry);
    } else {
      // Appended straight from the view, sparing the temporary string EntryJson would make for
      // each entry.
      list += entry->json();
    }
  }
  list += ']';
  json::JsonObject object;
  object.Number("matching", static_cast<long long>(page.matching)).Raw("requests", list);
  if (page.next_before) {
    object.Number("next_before", Count(*page.next_before));
  } else {
    object.Null("next_before");
  }
  // A stream opened with this cursor as its since starts right after the page, so requests
  // arriving between the two calls are not missed.
  return object.Number("cursor", Count(page.arrival)).Finish();
}

std::string SummaryJson(const Summary& summary, const InboxCounts& counts) {
  json::JsonObject outcomes;
  for (const auto& [outcome, count] : summary.outcomes) outcomes.Number(outcome, Count(count));
  return json::JsonObject()
      .Number("connections", Count(summary.connections))
      .Number("requests", Count(summary.requests))
      .Raw("outcomes", outcomes.Finish())
      .Raw("inbox", json::JsonObject()
                        .Number("held", Count(counts.held))
                        .Number("messages", Count(counts.messages))
                        .Number("keep", Count(counts.keep))
                        .Number("dropped", Count(counts.dropped))
                        .Finish())
      .Finish();
}

std::string ErrorJson(std::string_view message) {
  return json::JsonObject().String("error", message).Finish();
}

}  // namespace brevio::gateway
