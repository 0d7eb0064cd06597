// The script injected into the page at document start. It defines
// window.__TALLOWIN__, the page's only way to reach the core:
//   invoke(cmd, args)             JSON call; resolves with the result, rejects with the failure text
//   invokeRaw(cmd, body, headers) raw-body call
//   listen(event, handler)        core events; returns an unsubscribe function
//   createChannel(onMessage)      a stream of byte messages, in order; its handle goes to a command
// Calls travel as POST requests on the command scheme; the core answers
// with JSON ("application/json"), bytes ("application/octet-stream") or a
// failure sentence ("text/plain", status 422). Events and channel messages
// arrive through __emit and __channel, which the core evaluates in the page.
#pragma once

#include <string_view>

namespace tallowin {

std::string_view bridge_script();

}  // namespace tallowin
