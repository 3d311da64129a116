#include "Normavel/custom_rules/CustomRules.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "Normavel/Text.hpp"

namespace normavel::custom_rules {
namespace {

struct RuleList {
    std::shared_mutex lock;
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
}

bool remove_rule(std::string_view spoken) {
    const std::string key = lower(spoken);
    auto& l = list();
    std::unique_lock guard(l.lock);
    return std::erase_if(l.rules, [&](const auto& rule) { return rule.first == key; }) > 0;
}

void clear_rules() {
    auto& l = list();
    std::unique_lock guard(l.lock);
    l.rules.clear();
}

std::size_t rule_count() {
    auto& l = list();
    std::shared_lock guard(l.lock);
    return l.rules.size();
}

std::optional<std::string> parse(std::string_view text) {
    const std::string key = trim(lower(text));
    auto& l = list();
    std::shared_lock guard(l.lock);
    for (const auto& rule : l.rules)
        if (rule.first == key) return rule.second;
    return std::nullopt;
}

} // namespace normavel::custom_rules
