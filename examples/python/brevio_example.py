"""Calls the thirteen C exports of the Brevio library from Python with ctypes.

    python3 brevio_example.py [LIBRARY]

LIBRARY defaults to libbrevio.so.1 (brevio.dll on Windows). The library's
built-in gateway must be running (the prebuilt library's is the emulator on
127.0.0.1 and 127.0.0.2, port 8080: brevio-gateway --listen 127.0.0.1:8080
--listen 127.0.0.2:8080 --accounts accounts.txt).
"""
import ctypes
import os
import sys
import tempfile
from ctypes import POINTER, byref, c_char_p, c_int32, create_string_buffer

# --- declarations ---
# Every export is cdecl: load it with ctypes.CDLL (on Windows too), never WinDLL.
TEXT = c_char_p  # const char*: bytes in code page 949, NUL-terminated
INT = c_int32  # int32_t
OUT_INT = POINTER(c_int32)  # int32_t*: pass byref(c_int32())
BUFFER = ctypes.c_char_p  # char*: a create_string_buffer(size) the call fills

SIGNATURES = {
    "SMSConnect": [OUT_INT],
    "SMSClose": [INT],
    # connection, seq_count, seq_no, nMember, 14 texts (user_id ... reserve_time),
    # value1_out, value2_out
    "SMSSend": [INT, INT, INT, INT] + [TEXT] * 14 + [OUT_INT, OUT_INT],
    "SMSSendSecret": [INT, INT, INT, INT] + [TEXT] * 14 + [OUT_INT, OUT_INT],
    # 14 texts (user_id ... reserve_time), nMember
    "SMSUnitSend": [TEXT] * 14 + [INT],
    "SMSUnitSendSecret": [TEXT] * 14 + [INT],
    "URLUnitSend": [TEXT] * 14 + [INT, TEXT],
    # 10 texts (user_id ... sender_no3, list_path, reserve_date, reserve_time), nMember
    "SMSBatchSend": [TEXT] * 10 + [INT],
    "SMSBatchSendEx": [TEXT] * 10 + [INT],
    "SMSBatchSendSecret": [TEXT] * 10 + [INT],
    "URLBatchSend": [TEXT] * 10 + [INT, TEXT],
    # user_id, password, password_out[17], no1_out[5], no2_out[5], no3_out[5],
    # value1_out, value2_out
    "UserLogin": [TEXT, TEXT, BUFFER, BUFFER, BUFFER, BUFFER, OUT_INT, OUT_INT],
    "UserCashCheck": [TEXT, TEXT, INT, OUT_INT, OUT_INT],
}
LOGIN_TEXT_SIZE = 17  # BREVIO_LOGIN_TEXT_SIZE
LOGIN_NUMBER_SIZE = 5  # BREVIO_LOGIN_NUMBER_SIZE
OK, REFUSED, DIRECT_REFUSED = 1, 99, 88  # results; brevio.h lists them all


def load(path):
    library = ctypes.CDLL(path)
    for name, arguments in SIGNATURES.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = c_int32
    return library


def cp949(text):
    """Texts go to the library as code page 949 bytes, never str."""
    return text.encode("cp949")
# --- end of declarations ---


def main():
    default = "brevio.dll" if sys.platform == "win32" else "libbrevio.so.1"
    brevio = load(sys.argv[1] if len(sys.argv) > 1 else default)
    account = [cp949("kim01"), cp949("s3cret"), cp949("C01"), b""]
    sender = [b"02", b"555", b"0101"]

    # --- one message ---
    result = brevio.SMSUnitSend(*account, *sender, cp949("김철수"), b"010", b"1234", b"5678",
                                cp949("안녕하세요"), b"", b"", 7)
    print("SMSUnitSend:", result, "(sent)" if result == OK else "(not sent)")
    # --- end of one message ---

    # --- a held connection ---
    connection = c_int32(-1)
    result = brevio.SMSConnect(byref(connection))
    print("SMSConnect:", result, "connected" if connection.value != -1 else "no gateway")
    value1, value2 = c_int32(), c_int32()
    for seq_no, (dest, name) in enumerate([(b"1111", "이영희"), (b"2222", "박지훈")], start=1):
        result = brevio.SMSSend(connection, 2, seq_no, 100 + seq_no, *account,
                                b"010", dest, b"0000", cp949(name), *sender,
                                cp949("회의는 10시입니다"), b"00000000", b"",
                                byref(value1), byref(value2))
        print(f"SMSSend {seq_no}/2:", result, value1.value, value2.value)
    brevio.SMSClose(connection)
    # --- end of a held connection ---

    # --- a list file ---
    lines = "최민호 010 3333 4444 내일 뵙겠습니다\nLee 010 5555 6666 see you\n"
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as list_file:
        list_file.write(cp949(lines))
    try:
        result = brevio.SMSBatchSend(*account, *sender, os.fsencode(list_file.name), b"", b"", 200)
        print("SMSBatchSend:", result)
    finally:
        os.unlink(list_file.name)
    # --- end of a list file ---

    # --- account queries ---
    text = create_string_buffer(LOGIN_TEXT_SIZE)
    numbers = [create_string_buffer(LOGIN_NUMBER_SIZE) for _ in range(3)]
    result = brevio.UserLogin(cp949("kim01"), cp949("s3cret"), text, *numbers,
                              byref(value1), byref(value2))
    print("UserLogin:", result, text.value.decode("cp949"),
          "-".join(n.value.decode("cp949") for n in numbers), value1.value, value2.value)
    result = brevio.UserCashCheck(cp949("kim01"), cp949("C01"), 1, byref(value1), byref(value2))
    print("UserCashCheck:", result, value1.value, value2.value)
    # --- end of account queries ---


if __name__ == "__main__":
    main()
