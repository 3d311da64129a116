#pragma once
// Small building blocks for sharing state between threads: a lock, two lock-protected value
// holders, a weak reference that may cross threads, and the registry through which a decoding
// loop learns that it should stop. Every critical section is one copy or store: no lock is held
// while the caller's own code runs, except inside UnfairLock::withLock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "Platform/Foundation/UUID.hpp"

namespace quorbel {

struct ConcurrencyUtilities {
    /// The number of processors currently online.
    static std::int64_t activeProcessorCount();
};

/// A plain, non-recursive lock for very short critical sections.
class UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    /// Runs `body` holding the lock and returns its result; when it throws, the lock is released
    /// and the exception passes on unchanged. The body must not take this lock again.
    template <class Body>
    decltype(auto) withLock(Body&& body) {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)();
    }

private:
    std::mutex mutex_;
};

/// A value behind a lock. Copies hold their own values but share the lock.
template <class Value>
class PropertyLock {
public:
    PropertyLock() : lock_(std::make_shared<UnfairLock>()), value_() {}
    explicit PropertyLock(Value wrappedValue) : lock_(std::make_shared<UnfairLock>()), value_(std::move(wrappedValue)) {}
    PropertyLock(const PropertyLock& other) : lock_(other.lock_), value_(other.wrappedValue()) {}
    PropertyLock& operator=(const PropertyLock& other) {
        if (this != &other) setWrappedValue(other.wrappedValue());
        return *this;
    }

    Value wrappedValue() const {
        return lock_->withLock([&] { return value_; });
    }
    void setWrappedValue(Value value) {
        lock_->withLock([&] { value_ = std::move(value); });
    }
    /// Copies the value out, lets `change` alter the copy with the lock released, stores it back.
    /// Not atomic as a whole: another thread's store may fall between the read and the write.
    template <class Change>
    void modify(Change&& change) {
        Value copy = wrappedValue();
        std::forward<Change>(change)(copy);
        setWrappedValue(std::move(copy));
    }

    /// Encodes exactly as the value does (through the JSON library's to_json), under the lock.
    template <class Json>
    friend void to_json(Json& json, const PropertyLock& holder) {
        holder.lock_->withLock([&] { json = holder.value_; });
    }
    /// Decodes a value as the value decodes itself and pairs it with a fresh lock; a decoding
    /// error passes on and leaves the holder as it was.
    template <class Json>
    friend void from_json(const Json& json, PropertyLock& holder) {
        Value decoded = json.template get<Value>();
        holder.lock_ = std::make_shared<UnfairLock>();
        holder.value_ = std::move(decoded);
    }

private:
    std::shared_ptr<UnfairLock> lock_;
    Value value_;
};

/// A value that lives inside its lock. Copies share the lock and therefore the value.
template <class Value>
class Protected {
public:
    explicit Protected(Value wrappedValue) : cell_(std::make_shared<Cell>(std::move(wrappedValue))) {}
    /// Starts absent; for value types that have an absent value, as optionals do.
    Protected()
        requires std::is_constructible_v<Value, std::nullopt_t>
        : cell_(std::make_shared<Cell>(Value(std::nullopt))) {}

    Value wrappedValue() const {
        std::lock_guard guard(cell_->mutex);
        return cell_->value;
    }
    void setWrappedValue(Value value) {
        std::lock_guard guard(cell_->mutex);
        cell_->value = std::move(value);
    }
    /// Read, change with the lock released, store: two separate critical sections.
    template <class Change>
    void modify(Change&& change) {
        Value copy = wrappedValue();
        std::forward<Change>(change)(copy);
        setWrappedValue(std::move(copy));
    }

private:
    struct Cell {
        explicit Cell(Value initial) : value(std::move(initial)) {}
        std::mutex mutex;
        Value value;
    };
    std::shared_ptr<Cell> cell_;
};

/// A weak reference that may be read and replaced from several threads.
template <class Object>
class WeakSendableWrapper {
public:
    explicit WeakSendableWrapper(const std::shared_ptr<Object>& object = nullptr) : value_(object) {}

    /// The object while it is alive, else null.
    std::shared_ptr<Object> value() const { return value_.load().lock(); }
    void setValue(const std::shared_ptr<Object>& object) { value_.store(std::weak_ptr<Object>(object)); }
    /// Reads the object strongly, lets `change` replace the reference, stores it back weakly.
    template <class Change>
    void modify(Change&& change) {
        std::shared_ptr<Object> strong = value();
        std::forward<Change>(change)(strong);
        setValue(strong);
    }

private:
    std::atomic<std::weak_ptr<Object>> value_;
};

/// Per-loop stop flags: a loop sets false when it starts, asks at every step, removes its entry
/// when it ends; a user who wants it stopped sets true.
class EarlyStopActor {
public:
    void set(bool value, const platform::UUID& id);
    /// The loop's flag; false when it has none.
    bool get(const platform::UUID& id) const;
    /// Removes the entry and returns the flag it had, or none.
    std::optional<bool> remove(const platform::UUID& id);

private:
    mutable std::mutex mutex_;
    std::unordered_map<platform::UUID, bool> shouldStop_;
};

} // namespace quorbel
