// The facts of the wire that the builders, the readers, the transports and the
// gateway emulator share: the two record sizes, where the status byte lies, the
// kind codes, and the byte limits of the parameters. Everything else takes them
// from here; the field tables of record_layout.h are checked against them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brevio.h"

namespace brevio::records {

inline constexpr std::size_t kGatewayRecordSize = 328;
inline constexpr std::size_t kShortRecordSize = 200;

// The status byte of a GatewayRecord: the reservation mark or query code in a
// request, the gateway's answer letter in a reply.
inline constexpr std::size_t kStatusOffset = 94;

// What a record is, told by the two case-sensitive characters it begins with. The
// ShortRecord has no kind code; it begins with a number.
enum class RecordKind {
  held,        // "UC": the full form of a send over a held connection
  unit,        // "bC": a single send
  batch,       // "BC": one list-file entry
  secret,      // "QX": scrambled; the full form of a held send when it carries seq_count
  url_unit,    // "IC"
  url_batch,   // "VC"
  cash,        // "JC": balance query
  login,       // "aC": login query
  short_form,  // the 200-byte ShortRecord
};

struct KindCode {
  RecordKind kind;
  char code[3];
};

inline constexpr std::array<KindCode, 8> kKindCodes = {{
    {RecordKind::held, "UC"},
    {RecordKind::unit, "bC"},
    {RecordKind::batch, "BC"},
    {RecordKind::secret, "QX"},
    {RecordKind::url_unit, "IC"},
    {RecordKind::url_batch, "VC"},
    {RecordKind::cash, "JC"},
    {RecordKind::login, "aC"},
}};

// The two characters of kind; empty for the short form.
constexpr std::string_view KindCodeOf(RecordKind kind) {
  for (const KindCode& entry : kKindCodes) {
    if (entry.kind == kind) return entry.code;
  }
  return {};
}

// The kind whose code is these two bytes, if any.
constexpr std::optional<RecordKind> KindWithCode(std::uint8_t first, std::uint8_t second) {
  for (const KindCode& entry : kKindCodes) {
    if (first == static_cast<std::uint8_t>(entry.code[0]) &&
        second == static_cast<std::uint8_t>(entry.code[1])) {
      return entry.kind;
    }
  }
  return std::nullopt;
}

// The byte limits of the parameters, as brevio.h publishes them, for the code
// inside that checks or reports them.
namespace limits {
inline constexpr std::size_t user_id = BREVIO_USER_ID_MAX;
inline constexpr std::size_t user_id_field = BREVIO_USER_ID_FIELD_MAX;
inline constexpr std::size_t password = BREVIO_PASSWORD_MAX;
inline constexpr std::size_t user_code = BREVIO_USER_CODE_MAX;
inline constexpr std::size_t user_extra = BREVIO_USER_EXTRA_MAX;
inline constexpr std::size_t number_part = BREVIO_NUMBER_PART_MAX;
inline constexpr std::size_t dest_name = BREVIO_DEST_NAME_MAX;
inline constexpr std::size_t short_dest_name = BREVIO_SHORT_DEST_NAME_MAX;
inline constexpr std::size_t message = BREVIO_MESSAGE_MAX;
inline constexpr std::size_t secret_message = BREVIO_SECRET_MESSAGE_MAX;
inline constexpr std::size_t reserve_date = BREVIO_RESERVE_DATE_MAX;
inline constexpr std::size_t reserve_time = BREVIO_RESERVE_TIME_MAX;
inline constexpr std::size_t secret_short_reserve_date = BREVIO_SECRET_SHORT_RESERVE_DATE_MAX;
inline constexpr std::size_t secret_short_reserve_time = BREVIO_SECRET_SHORT_RESERVE_TIME_MAX;
inline constexpr std::size_t secret_seq_count_digits = BREVIO_SECRET_SEQ_COUNT_DIGITS;
inline constexpr std::size_t list_path = BREVIO_LIST_PATH_MAX;
inline constexpr std::size_t url_dest_name = BREVIO_URL_DEST_NAME_MAX;
inline constexpr std::size_t url_message = BREVIO_URL_MESSAGE_MAX;
inline constexpr std::size_t url_list_message = BREVIO_URL_LIST_MESSAGE_MAX;
inline constexpr std::size_t url = BREVIO_URL_MAX;
inline constexpr std::size_t url_list_url = BREVIO_URL_LIST_URL_MAX;
// UserLogin's out-buffers hold the field's text and a zero.
inline constexpr std::size_t login_text_size = BREVIO_LOGIN_TEXT_SIZE;
inline constexpr std::size_t login_number_size = BREVIO_LOGIN_NUMBER_SIZE;
}  // namespace limits

}  // namespace brevio::records
