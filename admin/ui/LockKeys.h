#pragma once

namespace corvane::admin {

struct LockKeyState {
  bool capsLock = false;
  bool numLock = false;
  bool scrollLock = false;
};

// The lock keys as the X display reports them; all off where there is no
// X display to ask (offscreen, other platforms).
LockKeyState ReadLockKeys();

}  // namespace corvane::admin
