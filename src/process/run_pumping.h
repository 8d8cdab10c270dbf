#pragma once
// Long calls that cannot process window messages themselves (feature detection, matching,
// bundle adjustment, stereo matching, filters) run through RunPumping: the call runs on a
// thread of its own while the calling thread keeps processing pending messages, so the
// progress dialog repaints and its Abort button answers. The call is expected to poll the
// abort flag; RunPumping itself never stops it.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace pixolt {

namespace process {

// Runs `fn` on a new thread and pumps messages (and hands on lines logged by that thread)
// until it returns. An exception of `fn` comes out here.
void RunPumpingCall(const std::function<void()>& fn);

// The same, returning what `fn` returns.
template <class Fn>
auto RunPumping(Fn&& fn) -> std::invoke_result_t<Fn&> {
  using Result = std::invoke_result_t<Fn&>;
  if constexpr (std::is_void_v<Result>) {
    RunPumpingCall([&fn] { fn(); });
  } else {
    std::optional<Result> result;
    RunPumpingCall([&fn, &result] { result.emplace(fn()); });
    return std::move(*result);
  }
}

}  // namespace process

}  // namespace pixolt
