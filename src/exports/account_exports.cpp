// UserLogin and UserCashCheck.
#include <cstring>
#include <string>

#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "brevio.h"
#include "exports/export_boundary.h"

using namespace brevio;

namespace {

// The caller's buffer receives the text and a zero byte; the internal code keeps
// every text within the sizes brevio.h promises (17 and 5 bytes).
void PutText(char* out, const std::string& text) {
  if (out == nullptr) return;
  std::memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

BREVIO_EXPORT int32_t BREVIO_CALL UserLogin(const char* user_id, const char* password,
                                            char* password_out, char* no1_out, char* no2_out,
                                            char* no3_out, int32_t* value1_out,
                                            int32_t* value2_out) {
  return exports::Guarded(exports::Family::direct, [&] {
    std::optional<account::LoginOutputs> outputs;
    const ResultCode result = account::UserLogin(
        transport::BuiltinSettings(), exports::Text(user_id), exports::Text(password), outputs);
    if (outputs) {
      PutText(password_out, outputs->text);
      PutText(no1_out, outputs->no1);
      PutText(no2_out, outputs->no2);
      PutText(no3_out, outputs->no3);
      exports::Put(value1_out, outputs->value1);
      exports::Put(value2_out, outputs->value2);
    }
    return result;
  });
}

BREVIO_EXPORT int32_t BREVIO_CALL UserCashCheck(const char* user_id, const char* user_code,
                                                int32_t query_code, int32_t* value1_out,
                                                int32_t* value2_out) {
  return exports::Guarded(exports::Family::direct, [&] {
    std::optional<account::Balance> balance;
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
