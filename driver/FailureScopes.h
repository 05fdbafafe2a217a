#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "driver/StatusCodes.h"

namespace ostrel {

// The failure scopes of start-up, innermost last. Each acquisition enters a
// scope that lasts to the end of start-up (or until Leave). When start-up is
// left without Commit, by an explicit failure or by an error unwinding, the
// open scopes are closed from the innermost outwards: each settles its code
// and releases what it covers. So an unexpected error gets the code of the
// innermost open scope.
class TFailureScopes {
 public:
  using TRelease = std::function<void()>;

  explicit TFailureScopes(TStatusCode& statusCode) : StatusCode_(statusCode) {
    // Entering a scope must not fail after its resource was acquired.
    Scopes_.reserve(8);
  }
  TFailureScopes(const TFailureScopes&) = delete;
  TFailureScopes& operator=(const TFailureScopes&) = delete;

  ~TFailureScopes() {
    if (Committed_) return;
    while (!Scopes_.empty()) {
      TScope scope = std::move(Scopes_.back());
      Scopes_.pop_back();
      SettleStatus(StatusCode_, scope.Code);
      if (!scope.Release) continue;
      try {
        scope.Release();
      } catch (...) {
        // The first code settled is the one reported; a release that fails
        // on the way out changes nothing about it.
      }
    }
  }

  void Enter(TStatusCode code, TRelease release = {}) {
    Scopes_.push_back({code, std::move(release)});
  }

  // The innermost scope ends: what it covered has passed.
  void Leave() { Scopes_.pop_back(); }

  // An explicit check failed; false, for the step to return at once.
  bool Fail(TStatusCode code) {
    SettleStatus(StatusCode_, code);
    return false;
  }

  // Start-up completed: nothing is released.
  void Commit() { Committed_ = true; }

 private:
  struct TScope {
    TStatusCode Code;
    TRelease Release;
  };

  TStatusCode& StatusCode_;
  std::vector<TScope> Scopes_;
  bool Committed_ = false;
};

}  // namespace ostrel
