// The page's requests to the core, apart from the window that owns the web
// view: command calls (POST requests on the command scheme, read into a
// command's input and answered with its outcome; bridge_script.h says how the
// page sends and reads them) and the page's own files on the asset scheme,
// each with the page's policy. The core's messages to the page go the other
// way as scripts (page_messages.h). Main thread only: the dispatcher answers
// a call on the main thread too.
#pragma once

#include <string>
#include <string_view>

#include "core/bridge/outcome.h"
#include "core/shell/asset_source.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace tallowin {

class Dispatcher;

// Answers a request for one of the page's files from `assets`, with the
// page's Content-Security-Policy; anything not under the app's origin, or
// missing, is "not found".
void serve_page_file(WebKitURISchemeRequest* request, const AssetSource& assets, const std::string& policy);

// Reads a command call and hands it to `dispatcher`, which answers it when
// its outcome is ready. Calls from another web view than `own_view`, or
// before there is a dispatcher, are refused; an OPTIONS request (the
// engine's preflight) is answered empty.
void serve_command_call(WebKitURISchemeRequest* request, Dispatcher* dispatcher, WebKitWebView* own_view);

}  // namespace tallowin
