/*
 * Keeps the process-wide default client limits behind a mutex, builds the stop texts for the two
 * time budgets, and implements CallClock. start() records both budgets, the wall-clock deadlines
 * and the thread's CPU clock. expired() checks wall time against the wait deadline on every call.
 * It reads the thread's CPU time only once enough wall time has passed for the work budget to be
 * spent, then moves the next check forward.
 */
#include "server/ClientLimits.h"

#include <time.h>

#include <cstdio>
#include <mutex>

namespace kv::talus {

namespace {

// Guards gDefaults, which defaults() copies out and setDefaults() replaces, so readers never see a
// half-written struct.
std::mutex gDefaultsMu;
ClientLimits gDefaults;

// Whole seconds, plus up to three decimals with trailing zeros dropped: 1500 ms gives "1.5", 1005
// gives "1.005", 2000 gives "2".
std::string seconds(std::chrono::milliseconds ms) {
  const auto n = ms.count();
  std::string s = std::to_string(n / 1000);
  if (n % 1000) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(n % 1000));
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return s;
}

}  // namespace

ClientLimits ClientLimits::defaults() {
  std::lock_guard lock(gDefaultsMu);
  return gDefaults;
}

void ClientLimits::setDefaults(const ClientLimits& limits) {
  std::lock_guard lock(gDefaultsMu);
  gDefaults = limits;
}

std::string workLimitText(std::chrono::milliseconds limit) {
  return "查询超时，已中止：本次查询的运算超过 " + seconds(limit) +
         " 秒（服务器设置 [Talus] QueryTimeLimit）";
}

std::string waitLimitText(std::chrono::milliseconds limit) {
  return "查询超时，已中止：本次查询等待超过 " + seconds(limit) +
         " 秒（服务器设置 [Talus] QueryWaitLimit）";
}

std::chrono::nanoseconds threadCpuTime() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void CallClock::start(const ClientLimits& limits) {
  work_ = limits.timeout;
  wait_ = limits.waitLimit;
  const auto now = Clock::now();
  waitEnd_ = now + wait_;
  nextWorkCheck_ = now + work_;
  cpuBase_ = threadCpuTime();
  cpuBefore_ = spent_ = {};
  thread_ = std::this_thread::get_id();
}

const char* CallClock::expired() {
  const auto now = Clock::now();
  if (now < nextWorkCheck_ && now < waitEnd_) return nullptr;
  // The wait budget is tested first, so when both are spent the wait text is the one returned.
  if (now >= waitEnd_) {
    stop_ = waitLimitText(wait_);
    return stop_.c_str();
  }
  // A call continued on another thread (a cursor kept between calls): what
  // was spent stays spent, this thread's clock counts from here.
  if (std::this_thread::get_id() != thread_) {
    thread_ = std::this_thread::get_id();
    cpuBefore_ = spent_;
    cpuBase_ = threadCpuTime();
  }
  // CPU time carried over from earlier threads plus this thread's since cpuBase_. For example, 1.2
  // s carried over and 0.5 s here gives 1.7 s against a 5 s budget; the next CPU read is then due
  // 3.3 s of wall time later.
  const auto used = cpuBefore_ + (threadCpuTime() - cpuBase_);
  spent_ = used;
  if (used >= work_) {
    stop_ = workLimitText(work_);
    return stop_.c_str();
  }
  // The earliest moment the rest of the budget can be spent.
  nextWorkCheck_ = now + std::chrono::duration_cast<Clock::duration>(work_ - used);
  return nullptr;
}

}  // namespace kv::talus
