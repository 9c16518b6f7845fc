// Sends through every operation of the C++ interface, in UTF-8, to the gateway
// named by BREVIO_GATEWAY; the same values as tests/cpp/c_sender.c gives the C
// exports in code page 949. Usage: cpp_consumer UTF8_LIST_FILE
#include <brevio/brevio.hpp>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  brevio::Settings settings;
  std::string why;
  if (brevio::ApplyEnvironment(settings, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  const brevio::Client client(settings);
  const brevio::Account account{"kim01", "s3cret", "C01", "extra"};
  brevio::Message message;
  message.dest = "010-1234-5678";
  message.sender = "02-555-0101";
  message.dest_name = "김철수";
  message.message = "회의는 10시";
  message.reserve_date = "20270105";
  message.reserve_time = "0930";
  message.member_no = 77;
  message.url = "http://example.com/a";

  int failures = 0;
  const auto check = [&](const char* what, const brevio::Result& result) {
    std::printf("%s: %s\n", what, result.text().c_str());
    // Without accounts the emulator accepts messages and refuses queries.
    if (result.outcome != brevio::Outcome::accepted && result.outcome != brevio::Outcome::refused) {
      ++failures;
    }
  };
  check("send", client.SendUnit(account, message));
  check("send scrambled", client.SendUnitSecret(account, message));
  check("send url", client.SendUrl(account, message));
  check("login", client.Login(account));
  check("balance", client.Balance(account, 'A'));
  {
    brevio::Session session = client.OpenSession(account, 2);
    check("session 1", session.Send(message));
    message.member_no = 78;
    check("session 2", session.Send(message));
  }
  for (const brevio::ListContent content : {brevio::ListContent::plain, brevio::ListContent::url}) {
    brevio::ListCall call;
    call.content = content;
    call.sender = message.sender;
    call.member_no = 100;
    call.url = message.url;
    const brevio::ListSummary summary = client.SendListFile(account, call, argv[1]);
    std::printf("list: %zu accepted of %zu\n", summary.accepted, summary.total);
    if (summary.outcome != brevio::Outcome::accepted || summary.accepted != summary.total) {
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
