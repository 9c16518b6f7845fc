#include "account/user_login.h"

#include "records/account_records.h"
#include "transport/direct_exchange.h"

namespace brevio::account {

ResultCode UserLogin(const transport::Settings& settings, const char* user_id, const char* password,
                     std::optional<LoginOutputs>& outputs) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_DIRECT_STARTUP_FAILED;
  records::GatewayRecord record = records::BuildLoginQuery(user_id, password);
  if (const ResultCode exchanged = transport::ExchangeSingleRecord(settings, record);
      exchanged != BREVIO_OK) {
    return exchanged;
  }
  LoginOutputs& out = outputs.emplace();
  const std::uint8_t status = records::StatusOf(record);
  if (status == 'O') {
    const records::LoginAnswer answer = records::ReadLoginAnswer(record);
    out.text = answer.text;
    out.no1 = answer.no1;
    out.no2 = answer.no2;
    out.no3 = answer.no3;
    out.value1 = answer.value1;
    out.value2 = answer.value2;
  } else {
    const std::string_view given(password);
    out.text = given.substr(0, records::Cp949Cut(given, records::common::password.capacity));
  }
  return transport::CompleteDirectCall(library, status);
}

}  // namespace brevio::account
