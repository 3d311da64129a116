#pragma once
// Enumerations stored by their raw values (a name or a number in a file, a setting or a model's
// description) are read back with one template: `fromRawValue<T>(raw)` gives the case of T whose
// raw value is `raw`, or nothing for a value no case has.
//
// Each library declares, beside its type, the conversion for that type as an overload
//     std::optional<T> caseForRawValue(std::type_identity<T>, std::string_view raw);
// (or with an integer raw value), in the type's own namespace, where argument-dependent lookup
// finds it. Libraries bring the template into their namespace with `using platform::fromRawValue;`.

#include <optional>
#include <type_traits>

namespace platform {

template <typename T, typename Raw>
std::optional<T> fromRawValue(const Raw& raw) {
    return caseForRawValue(std::type_identity<T>{}, raw);
}

} // namespace platform
