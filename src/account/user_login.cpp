/*
 * Sends one login query record and reads the reply out of that same record into the caller's
 * answer.
 */
#include "account/user_login.h"

#include "transport/direct_exchange.h"

namespace brevio::account {

ResultCode UserLogin(const transport::CoreSettings& settings, const char* user_id,
                     const char* password, std::optional<records::LoginAnswer>& answer,
                     ReplyStatus* status_out) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_DIRECT_STARTUP_FAILED;
  records::GatewayRecord record = records::BuildLoginQuery(user_id, password);
  if (const ResultCode exchanged = transport::ExchangeSingleRecord(settings, record);
      exchanged != BREVIO_OK) {
    return exchanged;
  }
  const std::uint8_t status = records::StatusOf(record);
  Note(status_out, status);
  if (status == 'O') {
    answer = records::ReadLoginAnswer(record);
  } else {
    // password must not be null: string_view counts its characters up to the terminator.
    const std::string_view given(password);
    // emplace drops whatever the caller's optional held before, so the number parts and values
    // start afresh and only the text is filled in.
    answer.emplace().text = decltype(answer->text)(
        given.substr(0, records::Cp949Cut(given, records::common::password.capacity)));
  }
  return transport::CompleteDirectCall(library, status);
}

}  // namespace brevio::account
