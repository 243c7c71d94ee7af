#pragma once
// What a window application holds of the self-update machinery until the updater is built: the
// window and check flags, and a status that stays "no check has been made". It starts no thread
// and makes no network request.

namespace ovrex::framework {

struct UpdateManagerRecord {
  enum class Status { Idle };
  Status status = Status::Idle;
  bool manual_check = false;
  bool window_open = false;
  bool startup_check_pending = true;  // never started: no checks in this build
};

}  // namespace ovrex::framework
