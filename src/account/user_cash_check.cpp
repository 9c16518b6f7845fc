/*
 * Asks the gateway for an account's balance with a single record, which goes out as the query and
 * comes back holding the reply.
 */
#include "account/user_cash_check.h"

#include "records/account_records.h"
#include "transport/direct_exchange.h"

namespace brevio::account {

ResultCode UserCashCheck(const transport::CoreSettings& settings, const char* user_id,
                         const char* user_code, std::int32_t query_code,
                         std::optional<records::ReplyValues>& balance, ReplyStatus* status_out) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_DIRECT_STARTUP_FAILED;
  records::GatewayRecord record = records::BuildCashQuery(user_id, user_code, query_code);
  if (const ResultCode exchanged = transport::ExchangeSingleRecord(settings, record);
      exchanged != BREVIO_OK) {
    // Neither balance nor status_out has been touched on this path, so both keep what the caller
    // put there.
    return exchanged;
  }
  const std::uint8_t status = records::StatusOf(record);
  Note(status_out, status);
  // Set before the last call, so the values survive when that call returns -7.
  balance = status == 'O' ? records::ReadReplyValues(record) : records::ReplyValues{};
  return transport::CompleteDirectCall(library, status);
}

}  // namespace brevio::account
