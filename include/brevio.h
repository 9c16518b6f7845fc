/*
 * brevio.h - client library for the SMS gateway.
 *
 * Every function is a plain C function with the platform's standard caller-cleans
 * calling convention. Every integer is 32 bits wide; texts are NUL-terminated 8-bit
 * strings passed on unchanged (Korean text in code page 949). Limits count bytes;
 * a longer text is cut to the room its record field has, at a code page 949
 * character boundary, and never reaches another field (the Secret sends scramble
 * exactly the first BREVIO_SECRET_MESSAGE_MAX bytes of a message, whatever they
 * hold). A null text pointer
 * reads as the empty text; a null out-pointer is not written.
 *
 * Each call starts and ends the platform's socket library itself, except that
 * SMSConnect leaves it started until the matching SMSClose. Calls block the calling
 * thread; calls on different connections may run on different threads at once.
 *
 * Time limits, fixed when the library is built: each send or receive call waits
 * at most its piece limit (BREVIO_HELD_TIMEOUT_MS held, BREVIO_DIRECT_TIMEOUT_MS
 * direct, 20 s by default), and the whole send and the whole receive of one record
 * end within the record deadline (BREVIO_RECORD_DEADLINE_MS, 60 s by default).
 * Past either, the call reports the time-out as it always has: 22 or 23 from the
 * held-style exports, -4 or -5 from the direct-exchange exports with the same
 * message on stderr.
 */
#ifndef BREVIO_H
#define BREVIO_H

#include <stdint.h>

/* The library's version, the same as its package's. */
#define BREVIO_VERSION_MAJOR 1
#define BREVIO_VERSION_MINOR 0
#define BREVIO_VERSION_PATCH 0
#define BREVIO_VERSION "1.0.0"

#if defined(_WIN32)
#define BREVIO_CALL __cdecl
#else
#define BREVIO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Their values are part of the interface and never change. Which
 * export returns which is said at each function. Any other value is the gateway's
 * own status byte, read as a signed 8-bit number. The codes that only the
 * direct-exchange exports return are named BREVIO_DIRECT_*.
 *
 * The status byte and these codes share one value, by the wire format, and cannot
 * be told apart: a status byte 0x01 reads as 1 (success), 0x9D as -99, 0xFB..0xFF
 * as -5..-1, 0xF9 as -7 and 0xF7 as -9 (and the direct-exchange exports have then
 * written their out-parameters, as after any completed exchange), 0x15..0x17 as
 * 21..23, 0x50 as 80 and, from the held-style exports, 0x63 as 99. Only the
 * gateway can avoid sending such bytes. */
enum {
  BREVIO_OK = 1,                  /* the gateway answered 'O' (list sends: list done) */
  BREVIO_CONNECT_DONE = 0,        /* SMSConnect: socket library started */
  BREVIO_CLOSE_DONE = 0,          /* SMSClose: always */
  BREVIO_REFUSED = 99,            /* the gateway answered 'X' (held-style exports) */
  BREVIO_DIRECT_REFUSED = 88,     /* the gateway answered 'X' (direct-exchange exports) */
  BREVIO_NO_GATEWAY = 21,         /* neither gateway host could be connected */
  BREVIO_SEND_INCOMPLETE = 22,    /* the request record was not sent whole */
  BREVIO_RECEIVE_INCOMPLETE = 23, /* the reply record was not received whole */
  BREVIO_BAD_DESTINATION = 80,    /* a destination number part is empty or begins with a blank */
  BREVIO_DIRECT_BAD_INPUT = -1,   /* list file unreadable, or (SMSUnitSendSecret) bad destination */
  BREVIO_LOOKUP_FAILED = -2,      /* gateway host not resolved, or "tcp" not found */
  BREVIO_CONNECT_FAILED = -3,     /* socket, SO_REUSEADDR or connection failed */
  BREVIO_SEND_FAILED = -4,        /* sending the request failed */
  BREVIO_RECEIVE_FAILED = -5,     /* receiving the reply failed */
  BREVIO_WRONG_VERSION = -7,      /* the socket library is not version 2.2 */
  BREVIO_DIRECT_STARTUP_FAILED = -9, /* socket-library start-up failed (direct exchange) */
  BREVIO_STARTUP_FAILED = -99,       /* socket-library start-up failed (held style) */

  /* The earlier names of two codes, kept with the same values. */
  BREVIO_REFUSED_DIRECT = BREVIO_DIRECT_REFUSED,
  BREVIO_STARTUP_FAILED_DIRECT = BREVIO_DIRECT_STARTUP_FAILED
};

/* What a call returns when it cannot go on for want of memory, by family:
 *   SMSConnect, SMSUnitSend, URLUnitSend        BREVIO_STARTUP_FAILED (-99)
 *   SMSClose                                    BREVIO_CLOSE_DONE (0)
 *   SMSSend, SMSSendSecret                      BREVIO_SEND_INCOMPLETE (22)
 *   SMSUnitSendSecret, the four list sends,
 *   UserLogin, UserCashCheck                    BREVIO_DIRECT_STARTUP_FAILED (-9) */

/* Byte limits of the texts, the terminating zero not counted. Where a call's
 * limit differs, its description says so. */
#define BREVIO_USER_ID_MAX 19       /* message sends over the common layout */
#define BREVIO_USER_ID_FIELD_MAX 30 /* URLUnitSend and the account queries: the whole field */
#define BREVIO_PASSWORD_MAX 16
#define BREVIO_USER_CODE_MAX 12
#define BREVIO_USER_EXTRA_MAX 16
#define BREVIO_NUMBER_PART_MAX 4 /* each of dest_no1..3 and sender_no1..3 */
#define BREVIO_DEST_NAME_MAX 32
#define BREVIO_SHORT_DEST_NAME_MAX 17 /* SMSSend, SMSSendSecret: the short form */
#define BREVIO_MESSAGE_MAX 119
#define BREVIO_SECRET_MESSAGE_MAX 80 /* the Secret sends scramble and send this many */
#define BREVIO_RESERVE_DATE_MAX 9
#define BREVIO_RESERVE_TIME_MAX 7
#define BREVIO_SECRET_SHORT_RESERVE_DATE_MAX 8
#define BREVIO_SECRET_SHORT_RESERVE_TIME_MAX 6
#define BREVIO_SECRET_SEQ_COUNT_DIGITS 5 /* SMSSendSecret's full form: seq_count as text */
#define BREVIO_LIST_PATH_MAX 255
#define BREVIO_URL_DEST_NAME_MAX 31
#define BREVIO_URL_MESSAGE_MAX 80
#define BREVIO_URL_LIST_MESSAGE_MAX 79
#define BREVIO_URL_MAX 59
#define BREVIO_URL_LIST_URL_MAX 61

/* Sizes of UserLogin's text outputs: password_out, and each of no1_out..no3_out. */
#define BREVIO_LOGIN_TEXT_SIZE 17
#define BREVIO_LOGIN_NUMBER_SIZE 5

/* The connection value that stands for "no connection".
 *
 * A connection value is the connection's socket handle as a 32-bit integer, on
 * 64-bit Windows too, where a WinSock SOCKET is 64 bits wide. It loses nothing
 * there: a socket is a kernel handle, and Windows keeps kernel handles 32-bit
 * significant by design, so that 32-bit and 64-bit processes can share them.
 * Only their lower 32 bits count, so a handle may be cut to 32 bits and
 * sign-extended back, which is what the library does, and names the same socket.
 */
#define BREVIO_NO_CONNECTION (-1)

/* Opens a held connection: the primary gateway host, else the secondary one.
 * Writes the connection (a socket handle, or -1 when neither host answered) to
 * *connection. Returns 0, or -99 when the socket library cannot be started or
 * connection is null (then nothing is written and nothing is left open). Every
 * call that returns 0 needs its SMSClose. */
int32_t BREVIO_CALL SMSConnect(int32_t* connection);

/* Closes a held connection and ends the socket library that SMSConnect started.
 * Only a connection that SMSConnect opened and that is still open is closed; any
 * other value (-1, a value closed before, a descriptor the caller opened for
 * something else) closes nothing, and the socket library is still ended once.
 * Returns 0. */
int32_t BREVIO_CALL SMSClose(int32_t connection);

/* Sends one message over a held connection and appends one transfer-log line.
 * seq_no 1 sends the full 328-byte record with the account fields and seq_count
 * (any value); every other seq_no sends the 200-byte short form without them.
 * When seq_count equals seq_no the closing record of the sequence is read too.
 * Limits: the BREVIO_..._MAX of each text below (user_id BREVIO_USER_ID_MAX, of a
 * field of BREVIO_USER_ID_FIELD_MAX; dest_name BREVIO_SHORT_DEST_NAME_MAX in the
 * short form). A reserve_date that does not begin with
 * "00000000" marks the full form as a reservation.
 * Writes *value1_out and *value2_out on every path: the closing record's two
 * values when one was read, else the full-form reply's, else 0.
 * Returns 1 ('O'), 99 ('X'), 22 (not sent whole; also for connection -1),
 * 23 (reply not received whole), or any other status byte as a signed value. */
int32_t BREVIO_CALL SMSSend(int32_t connection, int32_t seq_count, int32_t seq_no, int32_t nMember,
                            const char* user_id, const char* password, const char* user_code,
                            const char* user_extra, const char* dest_no1, const char* dest_no2,
                            const char* dest_no3, const char* dest_name, const char* sender_no1,
                            const char* sender_no2, const char* sender_no3, const char* message,
                            const char* reserve_date, const char* reserve_time, int32_t* value1_out,
                            int32_t* value2_out);

/* As SMSSend, with the message (its first BREVIO_SECRET_MESSAGE_MAX bytes) and
 * dest_name scrambled. In the full form seq_count may have at most
 * BREVIO_SECRET_SEQ_COUNT_DIGITS characters as decimal text; a longer one sends
 * nothing and returns 22. Short form limits: BREVIO_SECRET_SHORT_RESERVE_DATE_MAX
 * and BREVIO_SECRET_SHORT_RESERVE_TIME_MAX. */
int32_t BREVIO_CALL SMSSendSecret(
    int32_t connection, int32_t seq_count, int32_t seq_no, int32_t nMember, const char* user_id,
    const char* password, const char* user_code, const char* user_extra, const char* dest_no1,
    const char* dest_no2, const char* dest_no3, const char* dest_name, const char* sender_no1,
    const char* sender_no2, const char* sender_no3, const char* message, const char* reserve_date,
    const char* reserve_time, int32_t* value1_out, int32_t* value2_out);

/* Sends one message over a connection of its own ("bC" record): the primary
 * gateway host, else the secondary one. Appends one transfer-log line on every
 * path after the socket-library start-up. Limits as SMSSend (full form).
 * Returns 1 ('O'), 99 ('X'), 80 (a destination part empty or beginning with a
 * blank; nothing is sent), 21 (no gateway host reached), 22, 23, -99 (socket
 * library not started), or any other status byte as a signed value. */
int32_t BREVIO_CALL SMSUnitSend(const char* user_id, const char* password, const char* user_code,
                                const char* user_extra, const char* sender_no1,
                                const char* sender_no2, const char* sender_no3,
                                const char* dest_name, const char* dest_no1, const char* dest_no2,
                                const char* dest_no3, const char* message, const char* reserve_date,
                                const char* reserve_time, int32_t nMember);

/* As SMSUnitSend with the message (its first BREVIO_SECRET_MESSAGE_MAX bytes) and
 * dest_name scrambled ("QX"),
 * by the direct exchange: the primary host only, one connection, failures written
 * to stderr, no transfer-log line.
 * Returns 1 ('O'), -1 (bad destination), -2 (host or "tcp" lookup failed), -3
 * (socket, SO_REUSEADDR or connect failed), -4 (send failed), -5 (no reply),
 * -7 (socket library not 2.2), -9 (socket library not started), or any other
 * status byte as a signed value ('X' gives 88). */
int32_t BREVIO_CALL SMSUnitSendSecret(
    const char* user_id, const char* password, const char* user_code, const char* user_extra,
    const char* sender_no1, const char* sender_no2, const char* sender_no3, const char* dest_name,
    const char* dest_no1, const char* dest_no2, const char* dest_no3, const char* message,
    const char* reserve_date, const char* reserve_time, int32_t nMember);

/* Sends one message to every entry of the list file at list_path (at most
 * BREVIO_LIST_PATH_MAX bytes), one connection per entry, by the direct exchange
 * ("BC" records). A line holds the name (BREVIO_DEST_NAME_MAX), three number parts
 * (BREVIO_NUMBER_PART_MAX each), one separator and the message
 * (BREVIO_MESSAGE_MAX) up to the line end, LF or CR LF; a longer value is cut
 * and the rest of its line is never taken for another entry. Entry n (from 0)
 * gets the member number nMember + n. Each entry gets one transfer-log line; the
 * first failed exchange ends the list. The list file must be a regular file.
 * Returns 1 (list done, whatever the gateway answered), -1 (list file not opened:
 * missing, not a regular file, or a read error part-way, after which no further
 * entry is sent), -2, -3, -4, -5, -7 or -9 as SMSUnitSendSecret. */
int32_t BREVIO_CALL SMSBatchSend(const char* user_id, const char* password, const char* user_code,
                                 const char* user_extra, const char* sender_no1,
                                 const char* sender_no2, const char* sender_no3,
                                 const char* list_path, const char* reserve_date,
                                 const char* reserve_time, int32_t nMember);

/* As SMSBatchSend, with every tab of a message sent as a line feed. */
int32_t BREVIO_CALL SMSBatchSendEx(const char* user_id, const char* password, const char* user_code,
                                   const char* user_extra, const char* sender_no1,
                                   const char* sender_no2, const char* sender_no3,
                                   const char* list_path, const char* reserve_date,
                                   const char* reserve_time, int32_t nMember);

/* As SMSBatchSend, with "QX" records: message (BREVIO_SECRET_MESSAGE_MAX) and name
 * scrambled. */
int32_t BREVIO_CALL SMSBatchSendSecret(const char* user_id, const char* password,
                                       const char* user_code, const char* user_extra,
                                       const char* sender_no1, const char* sender_no2,
                                       const char* sender_no3, const char* list_path,
                                       const char* reserve_date, const char* reserve_time,
                                       int32_t nMember);

/* As SMSUnitSend for a message that carries a URL ("IC" record). Limits: user_id
 * BREVIO_USER_ID_FIELD_MAX, dest_name BREVIO_URL_DEST_NAME_MAX, message
 * BREVIO_URL_MESSAGE_MAX, url BREVIO_URL_MAX. Results as SMSUnitSend. */
int32_t BREVIO_CALL URLUnitSend(const char* user_id, const char* password, const char* user_code,
                                const char* user_extra, const char* sender_no1,
                                const char* sender_no2, const char* sender_no3,
                                const char* dest_name, const char* dest_no1, const char* dest_no2,
                                const char* dest_no3, const char* message, const char* reserve_date,
                                const char* reserve_time, int32_t nMember, const char* url);

/* As SMSBatchSend for messages that carry a URL ("VC" records): list messages
 * BREVIO_URL_LIST_MESSAGE_MAX, url BREVIO_URL_LIST_URL_MAX. Results as SMSBatchSend. */
int32_t BREVIO_CALL URLBatchSend(const char* user_id, const char* password, const char* user_code,
                                 const char* user_extra, const char* sender_no1,
                                 const char* sender_no2, const char* sender_no3,
                                 const char* list_path, const char* reserve_date,
                                 const char* reserve_time, int32_t nMember, const char* url);

/* Account login query ("aC"), by the direct exchange. On 'O' writes the reply's
 * text (zero-terminated) to password_out (at least BREVIO_LOGIN_TEXT_SIZE bytes),
 * its three number parts (zero-terminated) to no1_out..no3_out (at least
 * BREVIO_LOGIN_NUMBER_SIZE bytes each) and its two values; on any other status
 * writes the password as passed (cut to BREVIO_PASSWORD_MAX), three empty texts
 * and zeros. On a transport failure nothing is written. Limits: user_id
 * BREVIO_USER_ID_FIELD_MAX, password BREVIO_PASSWORD_MAX.
 * Returns 1, -2, -3, -4, -5, -7, -9, or any other status byte as a signed value. */
int32_t BREVIO_CALL UserLogin(const char* user_id, const char* password, char* password_out,
                              char* no1_out, char* no2_out, char* no3_out, int32_t* value1_out,
                              int32_t* value2_out);

/* Account balance query ("JC"), by the direct exchange; the low byte of
 * query_code is sent as the query. On 'O' writes the reply's two values, on any
 * other status zeros, on a transport failure nothing. Limits: user_id
 * BREVIO_USER_ID_FIELD_MAX, user_code BREVIO_USER_CODE_MAX. Results as UserLogin. */
int32_t BREVIO_CALL UserCashCheck(const char* user_id, const char* user_code, int32_t query_code,
                                  int32_t* value1_out, int32_t* value2_out);

#ifdef __cplusplus
}
#endif

#endif /* BREVIO_H */
