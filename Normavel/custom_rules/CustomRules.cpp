#include "Normavel/custom_rules/CustomRules.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "Normavel/Text.hpp"

namespace normavel::custom_rules {
namespace {

struct RuleList {
    std::shared_mutex lock;
    // The number of rules, readable without the lock: a sentence with no rules to consult skips
    // the look-up (and its lower-casing) for every span.
    std::atomic<std::size_t> count{0};
    std::vector<std::pair<std::string, std::string>> rules;  // lower-cased spoken form, written form
};

RuleList& list() {
    // Never destroyed: threads may still normalise while the process exits.
    static RuleList* const instance = new RuleList;
    return *instance;
}

} // namespace

void add_rule(std::string_view spoken, std::string_view written) {
    std::string key = lower(spoken);
    std::string value(written);
    auto& l = list();
    std::unique_lock guard(l.lock);
    for (auto& rule : l.rules) {
        if (rule.first == key) {
            rule.second = std::move(value);
            return;
        }
    }
    l.rules.emplace_back(std::move(key), std::move(value));
    l.count.store(l.rules.size(), std::memory_order_release);
}

bool remove_rule(std::string_view spoken) {
    const std::string key = lower(spoken);
    auto& l = list();
    std::unique_lock guard(l.lock);
    const bool removed = std::erase_if(l.rules, [&](const auto& rule) { return rule.first == key; }) > 0;
    l.count.store(l.rules.size(), std::memory_order_release);
    return removed;
}

void clear_rules() {
    auto& l = list();
    std::unique_lock guard(l.lock);
    l.rules.clear();
    l.count.store(0, std::memory_order_release);
}

std::size_t rule_count() {
    auto& l = list();
    std::shared_lock guard(l.lock);
    return l.rules.size();
}

std::optional<std::string> parse(std::string_view text) {
    auto& l = list();
    if (l.count.load(std::memory_order_acquire) == 0) return std::nullopt;
    const std::string key = trim(lower(text));
    std::shared_lock guard(l.lock);
    for (const auto& rule : l.rules)
        if (rule.first == key) return rule.second;
    return std::nullopt;
}

} // namespace normavel::custom_rules
