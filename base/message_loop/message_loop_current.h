// MessageLoopCurrent: the handle through which code on a thread reaches
// that thread's loop (its sequence manager). So far it holds only the
// interface of observers told when that loop is destroyed:
//
//   class Watcher : public MessageLoopCurrent::DestructionObserver {
//     void WillDestroyCurrentMessageLoop() override { ... }
//   };
#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_CURRENT_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_CURRENT_H_

namespace base {

class MessageLoopCurrent {
 public:
  class DestructionObserver {
   public:
    virtual ~DestructionObserver() = default;
    // Called on the loop's thread while its sequence manager is destroyed.
    virtual void WillDestroyCurrentMessageLoop() = 0;
  };
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_CURRENT_H_
