#pragma once
// Coroutines that wait in GAME time. A behaviour writes
//
//   engine::Routine endTutorial() {
//     co_await engine::WaitForSeconds{5.0f};
//     ...
//   }
//   ... startCoroutine(endTutorial());
//
// The body runs at once up to its first co_await (inside startCoroutine's caller). A wait of s
// seconds started at game time t resumes in the coroutine step of the first LATER frame whose
// game time is >= t + s (so never in the frame that started the wait, even for s <= 0).
// WaitForNextFrame resumes in the next frame's coroutine step. Coroutines belong to the behaviour
// that started them: they do not resume while its object is inactive in the hierarchy or destroyed,
// and they are dropped when the object is freed or the scene is unloaded.

#if __has_include(<coroutine>)
#include <coroutine>
#else
// The web toolchain's standard library still has the coroutine support of the Coroutines TS
// only; its types are the same ones under another namespace.
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
#include <exception>
#include <utility>

namespace engine {

struct WaitForSeconds {
  float seconds = 0.0f;
};
struct WaitForNextFrame {};

class Routine {
 public:
  struct promise_type {
    enum class Wait { None, Seconds, NextFrame };
    Wait wait = Wait::None;
    float waitSeconds = 0.0f;
    std::exception_ptr error;

    Routine get_return_object() { return Routine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    std::suspend_always await_transform(WaitForSeconds w) noexcept {
      wait = Wait::Seconds;
      waitSeconds = w.seconds;
      return {};
    }
    std::suspend_always await_transform(WaitForNextFrame) noexcept {
      wait = Wait::NextFrame;
      return {};
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { reset(); }

  bool done() const { return !handle_ || handle_.done(); }
  // Gives up ownership (the scene's scheduler takes it).
  Handle release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  void reset() {
    if (handle_) {
      handle_.destroy();
    }
    handle_ = {};
  }
  Handle handle_;
};

}  // namespace engine
