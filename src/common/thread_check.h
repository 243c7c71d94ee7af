#pragma once
// Checks of the thread rules written beside shared fields, active in debug builds (without
// NDEBUG) and wherever OVREX_THREAD_CHECKS is defined (the sanitizer builds): a broken rule
// writes one line on standard error and aborts, so a test or a developer run finds it where it
// happens. Release builds compile the checks away.

#include <thread>

namespace ovrex {

// The thread that created the object: an owner remembers it at construction so that operations
// reserved to that thread can check who calls them.
class OwningThread {
 public:
  OwningThread() : id_(std::this_thread::get_id()) {}
  bool is_current() const { return std::this_thread::get_id() == id_; }

 private:
  std::thread::id id_;
};

// Writes "Thread rule broken: <rule> (<file>:<line>)" on standard error and aborts.
[[noreturn]] void thread_rule_broken(const char* rule, const char* file, int line);

}  // namespace ovrex

#if !defined(NDEBUG) && !defined(OVREX_THREAD_CHECKS)
#define OVREX_THREAD_CHECKS 1
#endif

#ifdef OVREX_THREAD_CHECKS
#define OVREX_CHECK_THREAD_RULE(condition, rule) \
  ((condition) ? (void)0 : ::ovrex::thread_rule_broken((rule), __FILE__, __LINE__))
#else
#define OVREX_CHECK_THREAD_RULE(condition, rule) ((void)0)
#endif

// The calling thread is the one that created `owner` (an OwningThread).
#define OVREX_CHECK_OWNING_THREAD(owner, rule) OVREX_CHECK_THREAD_RULE((owner).is_current(), rule)
