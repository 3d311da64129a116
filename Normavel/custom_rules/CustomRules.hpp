#pragma once
// The process-wide list of the caller's own spoken → written rewrites, consulted first by the
// spoken-to-written side. Safe to use from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace normavel::custom_rules {

/// Adds a rule, or replaces the written form of the rule with the same (lower-cased) spoken form.
void add_rule(std::string_view spoken, std::string_view written);
/// Removes the rule of this spoken form (case aside); true when one was removed.
bool remove_rule(std::string_view spoken);
void clear_rules();
std::size_t rule_count();
/// The written form of the rule whose spoken form is the whole text (case and outer white space
/// aside).
std::optional<std::string> parse(std::string_view text);

} // namespace normavel::custom_rules
