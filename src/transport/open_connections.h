// The held connections that SMSConnect handed out and SMSClose has not yet
// closed. A connection value is only a socket number, which the system gives to
// the next socket or file once it is closed; SMSClose closes a value only while
// it stands here, so that a stray or repeated SMSClose cannot close what another
// part of the process opened since.
#pragma once

#include "transport/socket_platform.h"

namespace brevio::transport {

// Notes a socket that SMSConnect hands to its caller.
void NoteOpenConnection(SocketHandle socket);

// True, and forgets the socket, when it stands open; the caller then closes it.
bool TakeOpenConnection(SocketHandle socket);

}  // namespace brevio::transport
