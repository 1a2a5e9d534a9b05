#pragma once
// The server side of one exchange: the handshake, then the table download or the publish.

#include "contest/protocol.h"
#include "contest/server_state.h"

// The server side of one exchange over a channel (the connection handler's work, without the
// socket and the slot): used by the connection threads and the fuzz target.
void serverServeExchange(Server& server, ProtocolChannel& channel);
