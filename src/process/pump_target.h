#pragma once

namespace pixolt {

// The window a pump work item keeps responsive. The progress dialog implements it in the
// GUI; headless runs use NullPumpTarget.
//
// Both calls come from the work-queue thread: an implementation only posts to the window's
// thread and never touches the window's state from the caller's.

namespace process {

class PumpTarget {
 public:
  virtual ~PumpTarget() = default;
  // Whether the window still exists.
  virtual bool IsAlive() const = 0;
  // Asks the window's thread to process its pending messages (posted, not waited for).
  virtual void PostPump() = 0;
};

// No window to keep alive: it never goes away and a pump request does nothing.
class NullPumpTarget : public PumpTarget {
 public:
  bool IsAlive() const override { return true; }
  void PostPump() override {}
};

}  // namespace process

}  // namespace pixolt
