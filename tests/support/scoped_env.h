// Sets (or, given nullptr, removes) one environment variable for a scope,
// and puts back what was there. POSIX; test support.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tamrel::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(name_.c_str(), value);
  }
  ~ScopedEnv() { Set(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tamrel::testing
