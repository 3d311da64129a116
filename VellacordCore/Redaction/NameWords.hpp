#pragma once
// Fixed word lists of identifier detection, compared with lower-cased words trimmed of
// punctuation.

#include <string_view>
#include <vector>

namespace vellacord::namewords {

/// Words that are never a name on their own (fillers, greetings, pronouns, titles, weekdays).
bool isNonNameWord(std::string_view word);
/// The sounds of a speaker's hesitation ("um", "uh", "er", "erm"), which the non-name words hold too.
bool isHesitation(std::string_view word);
/// The days of the week, which the non-name words hold too.
bool isDayWord(std::string_view word);
/// Words that stand next to names without being part of them (verbs of talking, prepositions).
bool isNameContextWord(std::string_view word);
/// Titles, ranks, roles and words of address ("Corporal", "Registrar", "Aunty"): no name alone.
bool isTitleWord(std::string_view word);
/// "mr", "mrs", "ms", "dr" and the like, which the non-name words hold too.
bool isNonNameTitle(std::string_view word);
/// Small words inside surnames ("van", "der", "bin", "de", "los").
bool isNameParticle(std::string_view word);
/// Words before the name of a storm ("Cyclone", "Hurricane").
bool isStormWord(std::string_view word);
/// Nouns after a capitalised word that make it a thing's name ("number", "app", "festival").
bool isThingNoun(std::string_view word);
/// Set phrases built on names that name nobody ("nosy parker"), word by word.
const std::vector<std::vector<std::string_view>>& nameIdioms();

} // namespace vellacord::namewords
