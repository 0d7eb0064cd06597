// The script injected into the page at document start. It defines
// window.__TALLOWIN__, the page's only way to reach the core:
//   invoke(cmd, args)             JSON call; resolves with the result, rejects with the failure text
//   invokeRaw(cmd, body, headers) raw-body call
//   listen(event, handler)        core events; returns an unsubscribe function
//   createChannel(onMessage)      a stream of byte messages, in order; its handle goes to a command
// Calls travel as POST requests on the command scheme; the core answers
// with JSON ("application/json"), bytes ("application/octet-stream") or a
// failure sentence ("text/plain", status 422).
//
// Events and channel messages arrive through __emit(key, ...) and
// __channel(key, ...), which the core evaluates in the page. Both do nothing
// unless `key` is the one the script was made with: page scripts never see
// it, so they cannot fake an event such as "quit-requested" or an update's
// progress. The hooks keep to what the script captured before any page
// script ran, so that a page script replacing built-ins learns nothing more.
#pragma once

#include <string>
#include <string_view>

namespace tallowin {

// The script for pages whose hooks answer to `key` (letters and digits).
std::string bridge_script(std::string_view key);

// A fresh random key: 32 lower-case hexadecimal digits.
std::string new_bridge_key();

}  // namespace tallowin
