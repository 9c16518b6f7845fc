#include "records/account_records.h"

namespace brevio::records {

using namespace common;

GatewayRecord BuildCashQuery(const char* user_id_value, const char* user_code_value,
                             std::int32_t query_code) {
  GatewayRecord record{};
  WriteBytes(record, kind, KindCodeOf(RecordKind::cash));
  WriteText(record, user_id, user_id_value);
  WriteText(record, user_code, user_code_value);
  record[status] = static_cast<std::uint8_t>(query_code & 0xFF);
  return record;
}

GatewayRecord BuildLoginQuery(const char* user_id_value, const char* password_value) {
  GatewayRecord record{};
  WriteBytes(record, kind, KindCodeOf(RecordKind::login));
  WriteText(record, user_id, user_id_value);
  WriteText(record, password, password_value);
  return record;
}

LoginAnswer ReadLoginAnswer(const GatewayRecord& reply) {
  LoginAnswer answer;
  answer.text = decltype(answer.text)(ReadText(reply, password));
  answer.no1 = decltype(answer.no1)(ReadText(reply, dest_no1));
  answer.no2 = decltype(answer.no2)(ReadText(reply, dest_no2));
  answer.no3 = decltype(answer.no3)(ReadText(reply, dest_no3));
  answer.values = ReadReplyValues(reply);
  return answer;
}

}  // namespace brevio::records
