// UserLogin and UserCashCheck.
#include <cstring>

#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "brevio.h"
#include "exports/export_boundary.h"

using namespace brevio;

namespace {

// The caller's buffer receives the text and its zero byte: at most the Width + 1
// bytes that brevio.h promises room for.
template <std::size_t Width>
void PutText(char* out, const records::FieldText<Width>& text) {
  if (out == nullptr) return;
  std::memcpy(out, text.c_str(), text.view().size() + 1);
}

}  // namespace

BREVIO_EXPORT int32_t BREVIO_CALL UserLogin(const char* user_id, const char* password,
                                            char* password_out, char* no1_out, char* no2_out,
                                            char* no3_out, int32_t* value1_out,
                                            int32_t* value2_out) {
  return exports::Guarded(ExportFamily::account, [&] {
    std::optional<records::LoginAnswer> answer;
    const ResultCode result = account::UserLogin(
        transport::BuiltinSettings(), exports::Text(user_id), exports::Text(password), answer);
    if (answer) {
      PutText(password_out, answer->text);
      PutText(no1_out, answer->no1);
      PutText(no2_out, answer->no2);
      PutText(no3_out, answer->no3);
      exports::Put(value1_out, answer->values.value1);
      exports::Put(value2_out, answer->values.value2);
    }
    return result;
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL UserCashCheck(const char* user_id, const char* user_code,
                                                int32_t query_code, int32_t* value1_out,
                                                int32_t* value2_out) {
  return exports::Guarded(ExportFamily::account, [&] {
    std::optional<records::ReplyValues> balance;
    const ResultCode result =
        account::UserCashCheck(transport::BuiltinSettings(), exports::Text(user_id),
                               exports::Text(user_code), query_code, balance);
    if (balance) {
      exports::Put(value1_out, balance->value1);
      exports::Put(value2_out, balance->value2);
    }
    return result;
  });
}
