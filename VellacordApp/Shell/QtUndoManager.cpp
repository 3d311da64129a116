#include "VellacordApp/Shell/QtUndoManager.hpp"

#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

namespace vellacord::app {

class QtUndoManager::Step final : public QUndoCommand {
public:
    Step(QtUndoManager& manager, std::function<void()> undoHandler)
        : manager_(manager), undo_(std::move(undoHandler)) {}

    void undo() override { run(undo_, redo_); }
    void redo() override {
        // The stack redoes a command as it is pushed: the change is already made then.
        if (pushed_) {
            pushed_ = false;
            return;
        }
        run(redo_, undo_);
    }
    /// Takes the step registered while this command runs.
    void take(std::function<void()> handler) { registered_ = std::move(handler); }

private:
    void run(std::function<void()>& handler, std::function<void()>& opposite) {
        const std::function<void()> now = std::exchange(handler, {});
        registered_ = {};
        Step* outer = std::exchange(manager_.running_, this);
        if (now) now();
        manager_.running_ = outer;
        opposite = std::exchange(registered_, {});
        // Nothing to go back to: the stack drops the command after this undo or redo.
        if (!opposite) setObsolete(true);
    }

    QtUndoManager& manager_;
    std::function<void()> undo_;
    std::function<void()> redo_;
    std::function<void()> registered_;
    bool pushed_ = true;
};

QtUndoManager::QtUndoManager() : stack_(std::make_unique<QUndoStack>()) {}

QtUndoManager::~QtUndoManager() { delete std::exchange(pending_, nullptr); }

void QtUndoManager::registerUndo(std::function<void()> handler) {
    if (running_) {
        running_->take(std::move(handler));
        return;
    }
    pushPending();
    // The name follows at once (setActionName); the stack shows a command's name only as it is
    // pushed, so the push waits for it, or for the event loop.
    pending_ = new Step(*this, std::move(handler));
    QTimer::singleShot(0, stack_.get(), [this] { pushPending(); });
}

void QtUndoManager::setActionName(const std::string& name) {
    // During an undo or redo the command keeps the name it was pushed with.
    if (running_ || !pending_) return;
    pending_->setText(QString::fromStdString(name));
    pushPending();
}

void QtUndoManager::removeAllActions() {
    // Not while one of the stack's commands runs its undo or redo: the stack still holds it.
    if (running_) return;
    delete std::exchange(pending_, nullptr);
    stack_->clear();
}

void QtUndoManager::pushPending() {
    if (Step* step = std::exchange(pending_, nullptr)) stack_->push(step);
}

} // namespace vellacord::app
