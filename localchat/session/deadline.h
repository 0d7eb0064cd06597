// A timer to race against a network step: `co_await (step() ||
// expire_after(limit))`. Ends normally when the time is up or when the race
// cancels it, so it never throws into the race. Runs on the caller's executor.
#pragma once

#include <chrono>

#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tallowin::localchat {

inline asio::awaitable<void> expire_after(std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor, period);
  asio::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace tallowin::localchat
