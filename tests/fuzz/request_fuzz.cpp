// Any bytes as a request record reaching the gateway emulator: the request reader
// reads every kind within the record's own bytes, hands out texts without zero
// bytes, keeps the password out of what it shows, and the journal lines made from
// it stay one line each, with no control byte, the JSON one in UTF-8.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "handled_request.h"
#include "records/record_layout.h"
#include "request.h"
#include "text/utf8.h"

namespace {

using namespace brevio::gateway;
namespace layout = brevio::records::common;

void CheckText(std::string_view text, std::size_t record_size) {
  FUZZ_CHECK(text.size() <= record_size);
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const RequestKind kind = KindOf(data[0], data[1]);
  // The gateway reads the record's size from its first two bytes; a record cut
  // short never reaches the reader, so the rest is zero here.
  std::vector<std::uint8_t> record(RecordSize(kind), 0);
  std::copy_n(data, std::min(size, record.size()), record.begin());

  const Request request = ReadRequest(record);
  FUZZ_CHECK(request.kind == kind);
  for (const std::string* text :
       {&request.user_id, &request.user_code, &request.user_extra, &request.dest_no1,
        &request.dest_no2, &request.dest_no3, &request.sender_no1, &request.sender_no2,
        &request.sender_no3, &request.dest_name, &request.message, &request.url,
        &request.reserve_date, &request.reserve_time}) {
    CheckText(*text, record.size());
  }
  FUZZ_CHECK(!request.opens_sequence || request.is_message());

  const std::vector<std::uint8_t> shown = WithoutPassword(record);
  FUZZ_CHECK(shown.size() == record.size());
  for (std::size_t i = 0; i < record.size(); ++i) {
    const bool password = record.size() == brevio::records::kGatewayRecordSize &&
                          i >= layout::password.offset &&
                          i < layout::password.offset + layout::password.width;
    FUZZ_CHECK(shown[i] == (password ? 0 : record[i]));
  }
  if (record.size() == brevio::records::kGatewayRecordSize) {
    FUZZ_CHECK(PasswordOf(record).size() <= layout::password.width);
  }

  HandledRequest handled;
  handled.request = request;
  handled.raw = shown;
  const std::string json = JsonLine(handled);
  FUZZ_CHECK(brevio::text::IsUtf8(json));
  FUZZ_CHECK(std::none_of(json.begin(), json.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
  const std::string console = ConsoleLine(handled);
  FUZZ_CHECK(std::none_of(console.begin(), console.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  }));
  return 0;
}
