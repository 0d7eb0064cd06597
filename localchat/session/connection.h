// One connection from an open TCP socket to its close: the Noise handshake
// (10 s), the Hello exchange (10 s), the identity check against the
// directory, admission to the session table, then the session loop (reader,
// writer of the outgoing queue, keep-alive) until any of them ends.
//
// Every problem closes the connection and tells the peer nothing. Runs on
// the socket's strand; never throws.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "localchat/noise/handshake.h"
#include "localchat/session/pending_connections.h"

namespace tallowin::localchat {

class Instance;

// `pending` holds an incoming connection's place among those not yet
// admitted (empty for a connection we dialed); it is given up once the peer
// is admitted or the connection ends.
asio::awaitable<void> run_connection(std::shared_ptr<Instance> instance, asio::ip::tcp::socket socket, noise::Role role,
                                     PendingConnections::Ticket pending = {});

// The features this version announces in its Hello, in this order.
std::vector<std::string> own_features();

}  // namespace tallowin::localchat
