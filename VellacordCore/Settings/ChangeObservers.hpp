#pragma once
// The change observers of a settings service: each is told, on the main queue, after the
// service's published state changed. The application turns them into redraws.

#include <cstddef>
#include <functional>
#include <map>
#include <utility>

namespace vellacord {

class ChangeObservers {
public:
    /// Returns the token that removes the observer again.
    std::size_t add(std::function<void()> observer) {
        observers_.emplace(++last_, std::move(observer));
        return last_;
    }
    void remove(std::size_t token) { observers_.erase(token); }
    /// Tells every observer; one may add or remove observers meanwhile.
    void notify() const {
        const auto current = observers_;
        for (const auto& [token, observer] : current)
            if (observer) observer();
    }

private:
    std::map<std::size_t, std::function<void()>> observers_;
    std::size_t last_ = 0;
};

} // namespace vellacord
