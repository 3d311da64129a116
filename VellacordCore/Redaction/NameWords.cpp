#include "VellacordCore/Redaction/NameWords.hpp"

#include <string>
#include <unordered_set>

namespace vellacord::namewords {
namespace {

const std::unordered_set<std::string_view>& nonNameWords() {
    static const std::unordered_set<std::string_view> words = {
        "um", "uh", "er", "erm", "ah", "oh", "eh", "hm", "hmm", "mm", "mhm", "huh", "yeah", "yep", "yes", "yup",
        "nope", "no", "okay", "ok", "alright", "right", "sure", "well", "so", "now", "then", "and", "but", "or",
        "if", "because", "cause", "hi", "hello", "hey", "bye", "goodbye", "thanks", "thank", "please", "sorry",
        "welcome", "cheers", "nice", "good", "great", "cool", "fine", "awesome", "wow", "god", "gosh", "man",
        "dude", "guys", "folks", "actually", "basically", "anyway", "maybe", "perhaps", "just", "like", "look",
        "listen", "see", "mean", "know", "first", "second", "third", "next", "last", "also", "again", "still",
        "yet", "even", "only", "really", "very", "i", "we", "you", "he", "she", "it", "they", "this", "that",
        "these", "those", "what", "when", "where", "who", "why", "how", "the", "a", "an", "my", "our", "your",
        "his", "her", "their", "one", "two", "three", "mr", "mrs", "ms", "dr", "i'm", "i've", "i'll", "i'd",
        "it's", "that's", "he's", "she's", "we're", "you're", "they're", "let's", "there's", "here's", "what's",
        "who's", "i\u2019m", "i\u2019ve", "i\u2019ll", "i\u2019d", "it\u2019s", "that\u2019s", "he\u2019s",
        "she\u2019s", "we\u2019re", "you\u2019re", "they\u2019re", "let\u2019s", "monday", "tuesday", "wednesday",
        "thursday", "friday", "saturday", "sunday", "today", "tomorrow", "yesterday"};
    return words;
}

const std::unordered_set<std::string_view>& nameContextWords() {
    static const std::unordered_set<std::string_view> words = {
        "did", "didn't", "didn\u2019t", "does", "doesn't", "doesn\u2019t", "do", "don't", "don\u2019t", "is",
        "isn't", "was", "wasn't", "were", "are", "has", "have", "had", "could", "would", "should", "shall",
        "must", "might", "ask", "asked", "tell", "told", "call", "called", "email", "emailed", "text", "texted",
        "meet", "met", "saw", "said", "says", "talk", "talked", "spoke", "thanked", "invite", "invited",
        "contact", "contacted", "introduce", "introduced", "with", "to", "from", "for", "by", "about", "at",
        "of", "and", "dear", "via"};
    return words;
}

} // namespace

bool isNonNameWord(std::string_view word) { return nonNameWords().contains(word); }
bool isNameContextWord(std::string_view word) { return nameContextWords().contains(word); }

} // namespace vellacord::namewords
