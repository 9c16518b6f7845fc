/*
 * Builds the inbox API's answers as JSON text: one request in short or in detail, a page of
 * requests, the counts and an error. A request's own members come from JsonLine and
 * AddJsonMembers, which write the same members that the journal records; the code here adds what
 * surrounds them. Nested arrays and objects are finished as text first and then set in with Raw,
 * so what Raw gets must already be whole JSON.
 */
#include "inbox_json.h"

#include "json_text.h"
#include "record_map.h"

namespace brevio::gateway {
namespace {

// Keeps its value up to 9223372036854775807, the top of the signed type.
long long Count(std::uint64_t n) { return static_cast<long long>(n); }

std::string LayoutJson(const std::vector<NamedField>& fields) {
  std::string layout = "[";
  for (const NamedField& field : fields) {
    // Longer than the opening bracket means a field is already in, so commas go between fields and
    // not before the first.
    if (layout.size() > 1) layout += ',';
    layout += JsonObject()
                  .String("name", field.name)
                  .Number("offset", Count(field.offset))
                  .Number("width", Count(field.width))
                  .Finish();
  }
  return layout + "]";
}

}  // namespace

std::string EntryJson(const InboxEntry& entry) { return JsonLine(entry.handled, false); }

std::string EntryDetailJson(const InboxEntry& entry) {
  const HandledRequest& handled = entry.handled;
  JsonObject json;
  AddJsonMembers(json, handled, true);
  json.Raw("layout", LayoutJson(RecordFields(handled.request.kind, handled.request.scrambled)));
  // Without a closing record both keys are still there, as null.
  if (handled.closing_raw.empty()) {
    json.Null("closing_raw").Null("closing_layout");
  } else {
    json.String("closing_raw", HexBytes(handled.closing_raw))
        .Raw("closing_layout", LayoutJson(ClosingRecordFields()));
  }
  return json.Finish();
}

std::string PageJson(const InboxPage& page) {
  std::string list = "[";
  for (const EntryPointer& entry : page.entries) {
    if (list.size() > 1) list += ',';
    list += EntryJson(*entry);
  }
  list += ']';
  JsonObject json;
  json.Number("matching", static_cast<long long>(page.matching)).Raw("requests", list);
  if (page.next_before) {
    json.Number("next_before", Count(*page.next_before));
  } else {
    json.Null("next_before");
  }
  // The stream's since takes this cursor, so that it goes on from where the page was read.
  return json.Number("cursor", Count(page.arrival)).Finish();
}

std::string SummaryJson(const Summary& summary, const InboxCounts& counts) {
  JsonObject outcomes;
  for (const auto& [outcome, count] : summary.outcomes) outcomes.Number(outcome, Count(count));
  return JsonObject()
      .Number("connections", Count(summary.connections))
      .Number("requests", Count(summary.requests))
      .Raw("outcomes", outcomes.Finish())
      .Raw("inbox", JsonObject()
                        .Number("held", Count(counts.held))
                        .Number("messages", Count(counts.messages))
                        .Number("keep", Count(counts.keep))
                        .Number("dropped", Count(counts.dropped))
                        .Finish())
      .Finish();
}

std::string ErrorJson(std::string_view message) {
  return JsonObject().String("error", message).Finish();
}

}  // namespace brevio::gateway
