#pragma once
// The controller's undo manager on a window's QUndoStack. A step the controller registers
// becomes one command on the stack, named by setActionName ("Undo Replace All" in the Edit
// menu), and is pushed once it has its name. Undoing runs the step's handler; the handler registers the redo step, which the same
// command keeps; redoing runs that, and the undo step it registers replaces the old one. A
// handler that registers nothing (the controller refused the undo) leaves the command without a
// way back, so it is dropped from the stack.

#include <functional>
#include <memory>
#include <string>

#include "VellacordCore/AppModel/AppModelSeams.hpp"

class QUndoStack;

namespace vellacord::app {

class QtUndoManager final : public UndoManager {
public:
    QtUndoManager();
    ~QtUndoManager() override;

    void registerUndo(std::function<void()> handler) override;
    void setActionName(const std::string& name) override;
    void removeAllActions() override;

    /// The window's stack (the Edit menu's undo and redo follow it while its window is active).
    QUndoStack& stack() const { return *stack_; }

private:
    class Step;
    friend class Step;

    /// The command running its undo or redo, which takes the step registered meanwhile.
    Step* running_ = nullptr;
    void pushPending();

    /// The step registered last outside an undo or redo, until it is pushed with its name.
    Step* pending_ = nullptr;
    /// Last, so that its commands go while the pointers above are still there.
    std::unique_ptr<QUndoStack> stack_;
};

} // namespace vellacord::app
