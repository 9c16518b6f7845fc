/* An application as MSVC builds one: compiled by clang-cl for the MSVC target,
 * linked by lld-link against brevio.lib alone (with /SAFESEH on 32-bit x86, as
 * MSVC links), run against the shipped brevio.dll beside it. It has no C runtime
 * to link against, so it brings its own entry point and talks to kernel32. None
 * of its calls needs a gateway: each has a defined result without one, and a
 * mismatched calling convention or stack layout would break them. */
#include "brevio.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long length,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static const unsigned long kStandardOutput = (unsigned long)-11;
static int failures;

static void Say(const char* text) {
  unsigned long length = 0;
  unsigned long written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(kStandardOutput), text, length, &written, 0);
}

static void Check(int ok, const char* what) {
  Say(ok ? "ok:     " : "FAILED: ");
  Say(what);
  Say("\n");
  if (!ok) ++failures;
}

void __cdecl start(void) {
  int32_t value1 = 7;
  int32_t value2 = 7;
  Check(SMSConnect(0) == BREVIO_STARTUP_FAILED, "SMSConnect(NULL) returns -99");
  Check(SMSClose(BREVIO_NO_CONNECTION) == BREVIO_CLOSE_DONE, "SMSClose(-1) returns 0");
  Check(SMSSend(BREVIO_NO_CONNECTION, 1, 1, 7, "id", "pw", "code", "extra", "010", "1234", "5678",
                "name", "02", "555", "0101", "text", "00000000", "000000", &value1,
                &value2) == BREVIO_SEND_INCOMPLETE,
        "SMSSend over no connection returns 22");
  Check(value1 == 0 && value2 == 0, "SMSSend writes its 19th and 20th parameters");
  value1 = 7;
  Check(SMSSendSecret(BREVIO_NO_CONNECTION, 2, 2, 7, 0, 0, 0, 0, "010", "1234", "5678", 0, 0, 0, 0,
                      "text", 0, 0, &value1, 0) == BREVIO_SEND_INCOMPLETE &&
            value1 == 0,
        "SMSSendSecret over no connection returns 22 and writes value1");
  Say(failures == 0 ? "MSVC-style consumer passed\n" : "MSVC-style consumer FAILED\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
