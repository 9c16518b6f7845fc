// Calls the thirteen C exports of the Brevio library from C# through P/Invoke.
//
//   mcs -out:BrevioExample.exe BrevioExample.cs      (Mono; csc on .NET Framework)
//   mono BrevioExample.exe                            (beside libbrevio.so / brevio.dll)
//
// The library's built-in gateway must be running (the prebuilt library's is the
// emulator on 127.0.0.1 and 127.0.0.2, port 8080). Mono needs its I18N CJK
// assembly for code page 949 (Debian: libmono-i18n-cjk4.0-cil).
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

// --- declarations ---
// Every export is cdecl and takes 32-bit values: texts as byte[] in code page 949
// ending in a zero, int32_t as int, int32_t* as "out int", char* buffers as byte[]
// of the documented size. "brevio" finds brevio.dll on Windows, libbrevio.so on Linux.
static class Brevio {
  const string Library = "brevio";
  const CallingConvention Cdecl = CallingConvention.Cdecl;

  public const int Ok = 1, Refused = 99, DirectRefused = 88;  // brevio.h lists every result
  public const int NoConnection = -1;
  public const int LoginTextSize = 17, LoginNumberSize = 5;  // UserLogin's buffers

  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSConnect(out int connection);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSClose(int connection);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSSend(int connection, int seqCount, int seqNo, int nMember,
      byte[] userId, byte[] password, byte[] userCode, byte[] userExtra, byte[] destNo1,
      byte[] destNo2, byte[] destNo3, byte[] destName, byte[] senderNo1, byte[] senderNo2,
      byte[] senderNo3, byte[] message, byte[] reserveDate, byte[] reserveTime,
      out int value1, out int value2);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSSendSecret(int connection, int seqCount, int seqNo, int nMember,
      byte[] userId, byte[] password, byte[] userCode, byte[] userExtra, byte[] destNo1,
      byte[] destNo2, byte[] destNo3, byte[] destName, byte[] senderNo1, byte[] senderNo2,
      byte[] senderNo3, byte[] message, byte[] reserveDate, byte[] reserveTime,
      out int value1, out int value2);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSUnitSend(byte[] userId, byte[] password, byte[] userCode,
      byte[] userExtra, byte[] senderNo1, byte[] senderNo2, byte[] senderNo3, byte[] destName,
      byte[] destNo1, byte[] destNo2, byte[] destNo3, byte[] message, byte[] reserveDate,
      byte[] reserveTime, int nMember);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSUnitSendSecret(byte[] userId, byte[] password, byte[] userCode,
      byte[] userExtra, byte[] senderNo1, byte[] senderNo2, byte[] senderNo3, byte[] destName,
      byte[] destNo1, byte[] destNo2, byte[] destNo3, byte[] message, byte[] reserveDate,
      byte[] reserveTime, int nMember);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int URLUnitSend(byte[] userId, byte[] password, byte[] userCode,
      byte[] userExtra, byte[] senderNo1, byte[] senderNo2, byte[] senderNo3, byte[] destName,
      byte[] destNo1, byte[] destNo2, byte[] destNo3, byte[] message, byte[] reserveDate,
      byte[] reserveTime, int nMember, byte[] url);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSBatchSend(byte[] userId, byte[] password, byte[] userCode,
      byte[] userExtra, byte[] senderNo1, byte[] senderNo2, byte[] senderNo3, byte[] listPath,
      byte[] reserveDate, byte[] reserveTime, int nMember);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSBatchSendEx(byte[] userId, byte[] password, byte[] userCode,
      byte[] userExtra, byte[] senderNo1, byte[] senderNo2, byte[] senderNo3, byte[] listPath,
      byte[] reserveDate, byte[] reserveTime, int nMember);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int SMSBatchSendSecret(byte[] userId, byte[] password, byte[] userCode,
      byte[] userExtra, byte[] senderNo1, byte[] senderNo2, byte[] senderNo3, byte[] listPath,
      byte[] reserveDate, byte[] reserveTime, int nMember);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int URLBatchSend(byte[] userId, byte[] password, byte[] userCode,
      byte[] userExtra, byte[] senderNo1, byte[] senderNo2, byte[] senderNo3, byte[] listPath,
      byte[] reserveDate, byte[] reserveTime, int nMember, byte[] url);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int UserLogin(byte[] userId, byte[] password, [Out] byte[] passwordOut,
      [Out] byte[] no1Out, [Out] byte[] no2Out, [Out] byte[] no3Out, out int value1,
      out int value2);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int UserCashCheck(byte[] userId, byte[] userCode, int queryCode,
      out int value1, out int value2);

  // Code page 949 ("ks_c_5601-1987"). On .NET Core and .NET 5 and later, call
  // Encoding.RegisterProvider(CodePagesEncodingProvider.Instance) once first.
  static readonly Encoding CodePage = Encoding.GetEncoding(949);

  // A text as the library reads it: code page 949 bytes and a terminating zero.
  public static byte[] Text(string text) { return CodePage.GetBytes(text + "\0"); }

  // A text the library wrote into a buffer: the bytes before the first zero.
  public static string FromBuffer(byte[] buffer) {
    int end = Array.IndexOf(buffer, (byte)0);
    return CodePage.GetString(buffer, 0, end < 0 ? buffer.Length : end);
  }
}
// --- end of declarations ---

static class BrevioExample {
  static int Main() {
    byte[] user = Brevio.Text("kim01"), password = Brevio.Text("s3cret");
    byte[] code = Brevio.Text("C01"), extra = Brevio.Text("");
    byte[] s1 = Brevio.Text("02"), s2 = Brevio.Text("555"), s3 = Brevio.Text("0101");
    byte[] none = Brevio.Text("");

    // --- one message ---
    int result = Brevio.SMSUnitSend(user, password, code, extra, s1, s2, s3,
        Brevio.Text("김철수"), Brevio.Text("010"), Brevio.Text("1234"), Brevio.Text("5678"),
        Brevio.Text("안녕하세요"), none, none, 7);
    Console.WriteLine("SMSUnitSend: " + result + (result == Brevio.Ok ? " (sent)" : " (not sent)"));
    // --- end of one message ---

    // --- a held connection ---
    int connection;
    result = Brevio.SMSConnect(out connection);
    Console.WriteLine("SMSConnect: " + result +
                      (connection != Brevio.NoConnection ? " connected" : " no gateway"));
    string[,] recipients = { { "1111", "이영희" }, { "2222", "박지훈" } };
    for (int seqNo = 1; seqNo <= 2; seqNo++) {
      int value1, value2;
      result = Brevio.SMSSend(connection, 2, seqNo, 100 + seqNo, user, password, code, extra,
          Brevio.Text("010"), Brevio.Text(recipients[seqNo - 1, 0]), Brevio.Text("0000"),
          Brevio.Text(recipients[seqNo - 1, 1]), s1, s2, s3, Brevio.Text("회의는 10시입니다"),
          Brevio.Text("00000000"), none, out value1, out value2);
      Console.WriteLine("SMSSend " + seqNo + "/2: " + result + " " + value1 + " " + value2);
    }
    Brevio.SMSClose(connection);
    // --- end of a held connection ---

    // --- a list file ---
    string list = Path.GetTempFileName();
    File.WriteAllBytes(list, Encoding.GetEncoding(949).GetBytes(
        "최민호 010 3333 4444 내일 뵙겠습니다\nLee 010 5555 6666 see you\n"));
    try {
      result = Brevio.SMSBatchSend(user, password, code, extra, s1, s2, s3, Brevio.Text(list),
                                   none, none, 200);
      Console.WriteLine("SMSBatchSend: " + result);
    } finally {
      File.Delete(list);
    }
    // --- end of a list file ---

    // --- account queries ---
    byte[] text = new byte[Brevio.LoginTextSize];
    byte[] no1 = new byte[Brevio.LoginNumberSize], no2 = new byte[Brevio.LoginNumberSize],
           no3 = new byte[Brevio.LoginNumberSize];
    int credit, cash;
    result = Brevio.UserLogin(user, password, text, no1, no2, no3, out credit, out cash);
    Console.WriteLine("UserLogin: " + result + " " + Brevio.FromBuffer(text) + " " +
                      Brevio.FromBuffer(no1) + "-" + Brevio.FromBuffer(no2) + "-" +
                      Brevio.FromBuffer(no3) + " " + credit + " " + cash);
    result = Brevio.UserCashCheck(user, code, 1, out credit, out cash);
    Console.WriteLine("UserCashCheck: " + result + " " + credit + " " + cash);
    // --- end of account queries ---
    return 0;
  }
}
