// A Windows application as the DLL's users write one: it loads brevio.dll at run
// time, finds every export by name and by ordinal, and sends one message over a
// held connection to a gateway on this machine. The test build of the DLL lies
// beside this program, so LoadLibrary finds it in the application's directory.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "brevio.h"
#include "export_names.h"
#include "test_environment.h"

namespace {

using brevio::testing::Bytes;

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

// GetProcAddress gives a generic function pointer; going through void (*)() tells
// the compiler that the cast to the real signature is intended.
template <typename Function>
Function Entry(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// Ordinal N is the N-th name in alphabetical order, and no ordinal lies beyond them.
void CheckExports(HMODULE library) {
  int ordinal = 0;
  for (const char* name : kBrevioExportNames) {
    ++ordinal;
    const FARPROC by_name = GetProcAddress(library, name);
    const FARPROC by_ordinal = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
    Check(by_name != nullptr, std::string("export ") + name + " is missing");
    Check(by_ordinal == by_name, "ordinal " + std::to_string(ordinal) + " is not " + name);
  }
  Check(GetProcAddress(library, MAKEINTRESOURCEA(ordinal + 1)) == nullptr,
        "an export beyond ordinal " + std::to_string(ordinal));
}

// Kind "UC" with seq_no 1 and seq_count 1: the reply, then the closing record whose
// two values the call returns.
void SendOneMessage(HMODULE library) {
  const auto connect = Entry<decltype(&SMSConnect)>(GetProcAddress(library, "SMSConnect"));
  const auto send = Entry<decltype(&SMSSend)>(GetProcAddress(library, "SMSSend"));
  const auto close = Entry<decltype(&SMSClose)>(GetProcAddress(library, "SMSClose"));
  if (connect == nullptr || send == nullptr || close == nullptr) {
    Check(false, "SMSConnect, SMSSend and SMSClose are needed to send");
    return;
  }

  // Code page 949 text goes through as it is.
  const std::string message = "Hello \xBE\xC8\xB3\xE7 from Windows";
  brevio::testing::ScriptedGateway gateway(
      {{brevio::testing::Read(328), brevio::testing::Reply(brevio::testing::StatusReply('O', 5, 6)),
        brevio::testing::Reply(brevio::testing::ClosingRecord(41, 42))}},
      "127.0.0.1", BREVIO_TEST_GATEWAY_PORT);

  std::int32_t connection = -1;
  Check(connect(&connection) == 0, "SMSConnect did not return 0");
  if (connection < 0) {
    Check(false, "SMSConnect reached no gateway");
    close(connection);
    return;
  }
  std::int32_t value1 = -1;
  std::int32_t value2 = -1;
  const std::int32_t result =
      send(connection, 1, 1, 7, "kim01", "secret", "code", "extra", "010", "1234", "5678", "Kim",
           "02", "555", "0100", message.c_str(), "00000000", "000000", &value1, &value2);
  Check(close(connection) == 0, "SMSClose did not return 0");
  gateway.WaitForFinished(1);

  Check(result == 1, "SMSSend returned " + std::to_string(result) + ", not 1");
  Check(value1 == 41 && value2 == 42, "SMSSend returned the values " + std::to_string(value1) +
                                          " and " + std::to_string(value2) + ", not 41 and 42");
  const std::vector<Bytes> requests = gateway.requests();
  if (requests.size() != 1 || requests[0].size() != 328) {
    Check(false, "the gateway did not receive one 328-byte record");
    return;
  }
  const Bytes& record = requests[0];
  Check(std::memcmp(record.data(), "UC", 2) == 0, "the record's kind is not \"UC\"");
  Check(std::memcmp(record.data() + 107, message.c_str(), message.size() + 1) == 0,
        "the message is not at offset 107:\n" + brevio::testing::Hex(record));
}

}  // namespace

int main() {
  const HMODULE library = LoadLibraryA("brevio.dll");
  if (library == nullptr) {
    std::fprintf(stderr, "FAILED: LoadLibrary(brevio.dll): error %lu\n", GetLastError());
    return 1;
  }
  CheckExports(library);
  SendOneMessage(library);
  FreeLibrary(library);
  if (failures == 0) std::puts("brevio.dll: every export by name and ordinal; one message sent");
  return failures == 0 ? 0 : 1;
}
