// The calls into the client library made on a thread of their own, while the thread that made
// them keeps running its hook (the window keeps painting).
//
// A run makes thousands of calls, almost all of them shorter than a tenth of a millisecond, so
// handing each over must cost next to nothing: each side looks for the other for up to 0.1 ms
// before it sleeps, and wakes the other only when that one sleeps. The client library's handles
// may be used from any thread, one thread at a time: the caller waits.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "db/fb.h"
#include "db/internal.h"

namespace velmor::db {

namespace {

using Clock = std::chrono::steady_clock;

// How often the hook runs while calls last: as often as a screen shows a frame. Oftener, the
// window would paint what nobody can see, at a cost the run would feel.
constexpr auto kHookEvery = std::chrono::milliseconds(16);
// How long a side looks for the other before it sleeps: longer than most calls, and than the
// caller's own work between two of them. Waking a sleeping thread costs tens of microseconds on
// a busy machine; looking costs well under one.
constexpr auto kSpin = std::chrono::microseconds(100);
// Of that, how long it looks without offering the processor to any other thread.
constexpr auto kBusySpin = std::chrono::microseconds(20);

struct Call {
  void (*run)(void*) = nullptr;
  void* context = nullptr;
  std::atomic<bool> done{false};
};

// Looks for ready() until it holds or the time has come; true when it holds. After a short
// while the processor is offered to other threads at each look: on a busy machine, or one with
// a single processor, the side awaited must not be held up.
template <typename Ready>
bool spinFor(Ready ready, Clock::time_point until) {
  static const bool severalProcessors = std::thread::hardware_concurrency() > 1;
  const Clock::time_point busyUntil =
      Clock::now() + (severalProcessors ? kBusySpin : Clock::duration{});
  for (;;) {
    if (ready()) return true;
    const Clock::time_point now = Clock::now();
    if (now >= until) return false;
    if (now >= busyUntil) {
      std::this_thread::yield();
    } else {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
}

}  // namespace

struct WhileWaiting::Impl {
  std::function<void()> hook;
  Impl* previous = nullptr;  // the one this replaced on its thread
  Clock::time_point answered = Clock::now();
  bool inHook = false;

  std::mutex mutex;
  std::condition_variable workerWake;
  std::condition_variable callerWake;
  std::atomic<Call*> pending{nullptr};
  std::atomic<bool> workerAsleep{false};
  std::atomic<bool> callerAsleep{false};
  std::atomic<bool> ending{false};
  std::thread worker;

  // A side that goes to sleep says so before it looks once more for what it waits for; the
  // other side publishes first and then looks whether it must wake it. One of the two sees the
  // other's store, so no wake is lost.
  void work() {
    for (;;) {
      Call* call = nullptr;
      const auto take = [&] {
        call = pending.exchange(nullptr);
        return call != nullptr || ending.load();
      };
      if (!spinFor(take, Clock::now() + kSpin)) {
        std::unique_lock<std::mutex> lock(mutex);
        workerAsleep.store(true);
        workerWake.wait(lock, take);
        workerAsleep.store(false);
      }
      if (call == nullptr) return;  // ending
      call->run(call->context);
      // The caller may return as soon as it sees this: the call is not touched after it.
      call->done.store(true);
      if (callerAsleep.load()) {
        std::lock_guard<std::mutex> lock(mutex);
        callerWake.notify_one();
      }
    }
  }

  void run(Call& call) {
    pending.store(&call);
    if (workerAsleep.load()) {
      std::lock_guard<std::mutex> lock(mutex);
      workerWake.notify_one();
    }
    const auto done = [&call] { return call.done.load(); };
    // The hook runs on time also during a series of short calls, each of which ends within the
    // spin.
    const Clock::time_point spinUntil = Clock::now() + kSpin;
    while (!done()) {
      const Clock::time_point due = answered + kHookEvery;
      const Clock::time_point now = Clock::now();
      if (now >= due) {
        answer();
        continue;
      }
      if (now < spinUntil) {
        spinFor(done, std::min(spinUntil, due));
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex);
      callerAsleep.store(true);
      callerWake.wait_until(lock, due, done);
      callerAsleep.store(false);
    }
  }

  // Whatever the hook throws ends the program: the call still uses the caller's data, and a
  // call abandoned half-way (a transaction begun and never ended) leaves nothing the caller
  // could go on from.
  void answer() noexcept {
    inHook = true;
    if (hook) hook();
    inHook = false;
    answered = Clock::now();
  }
};

namespace {

thread_local WhileWaiting::Impl* waitingOnThisThread = nullptr;

}  // namespace

WhileWaiting::WhileWaiting(std::function<void()> hook) : impl_(std::make_unique<Impl>()) {
  impl_->hook = std::move(hook);
  impl_->previous = waitingOnThisThread;
  impl_->worker = std::thread([impl = impl_.get()] { impl->work(); });
  waitingOnThisThread = impl_.get();
}

WhileWaiting::~WhileWaiting() {
  waitingOnThisThread = impl_->previous;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->ending.store(true);
    impl_->workerWake.notify_one();
  }
  impl_->worker.join();
}

namespace internal {

bool waitingHere() noexcept {
  return waitingOnThisThread != nullptr && !waitingOnThisThread->inHook;
}

void runWhileWaiting(void (*run)(void*), void* context) {
  Call call;
  call.run = run;
  call.context = context;
  waitingOnThisThread->run(call);
}

}  // namespace internal

}  // namespace velmor::db
