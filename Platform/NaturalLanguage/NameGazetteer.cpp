#include "Platform/NaturalLanguage/NameGazetteer.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Log/Logger.hpp"

#ifndef VELLACORD_DEFAULT_DEPS_DIR
#define VELLACORD_DEFAULT_DEPS_DIR ""
#endif

namespace platform {

NLTaggerError::NLTaggerError(Kind kind, std::filesystem::path path, const std::string& message)
    : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}

NLTaggerError NLTaggerError::wordListMissing(const std::filesystem::path& path) {
    return NLTaggerError(Kind::wordListMissing, path,
                         "Names can't be tagged because the word list " + path.string() +
                             " is missing. Run scripts/setup to install it.");
}

NLTaggerError NLTaggerError::wordListUnreadable(const std::filesystem::path& path) {
    return NLTaggerError(Kind::wordListUnreadable, path,
                         "Names can't be tagged because the word list " + path.string() +
                             " could not be read. Run scripts/setup to install it again.");
}

NameGazetteerSources NameGazetteerSources::standard() {
    const char* deps = std::getenv("VELLACORD_DEPS_DIR");
    // An installed program reads the lists installed with it, never the source tree's.
    std::filesystem::path root = VELLACORD_DEFAULT_DEPS_DIR;
    if (deps != nullptr && *deps)
        root = deps;
    else if (const auto installed = platform::Bundle::installedFolder("share/vellacord"))
        root = *installed;
    return {root / "wordlists", "/usr/share/iso-codes/json",
            {"/usr/share/dict/american-english", "/usr/share/dict/british-english"}};
}

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) throw NLTaggerError::wordListMissing(path);
    try {
        return readFileContents(path);
    } catch (const FileError&) {
        throw NLTaggerError::wordListUnreadable(path);
    }
}

template <class Visit>
void forEachLine(const std::string& contents, Visit visit) {
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        std::string_view line(contents.data() + start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') visit(line);
        start = end + 1;
    }
}

// A minimal reader of the towns file: a sequence of length-prefixed protocol-buffer messages,
// each a town whose field 2 is its name, 3 its country's code, 4 its ASCII name, 7 its kind of
// place and 9 its population.
class ProtoReader {
public:
    ProtoReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return position_ >= size_; }
    bool varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && position_ < size_; shift += 7) {
            const std::uint8_t byte = data_[position_++];
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool bytes(std::size_t length, std::string_view& out) {
        if (length > size_ - position_) return false;
        out = std::string_view(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        return true;
    }
    bool skip(std::size_t length) {
        if (length > size_ - position_) return false;
        position_ += length;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

struct Town {
    std::string_view name;
    std::string_view asciiName;
    std::string_view country;  // ISO 3166-1 alpha-2
    std::string_view feature;  // "PPLA" for the seat of a first-level region, "PPLC" for a capital
    std::uint32_t population = 0;
};

bool readTown(std::string_view message, Town& town) {
    ProtoReader reader(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    while (!reader.atEnd()) {
        std::uint64_t key = 0;
        if (!reader.varint(key)) return false;
        const auto field = key >> 3;
        switch (key & 7) {
        case 0: {
            std::uint64_t value = 0;
            if (!reader.varint(value)) return false;
            if (field == 9) town.population = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
            break;
        }
        case 1:
            if (!reader.skip(8)) return false;
            break;
        case 5:
            if (!reader.skip(4)) return false;
            break;
        case 2: {
            std::uint64_t length = 0;
            std::string_view value;
            if (!reader.varint(length) || !reader.bytes(static_cast<std::size_t>(length), value)) return false;
            if (field == 2) town.name = value;
            if (field == 3) town.country = value;
            if (field == 7) town.feature = value;
            if (field == 4) town.asciiName = value;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool usableName(std::string_view name) {
    return !name.empty() && name.find_first_of(",()/") == std::string_view::npos;
}

// The spellings a first-level region is said by, the standard one first. The standard list
// writes a name as its country does, with its accents or macrons ("Velmār"), which speakers and
// transcripts leave off; with the word of its kind in the country's language after it
// ("Tellow Sheng", a province); with a second name in brackets ("Velmara [Velmera]"); and with
// a slash between the parts of a name made of two ("Tarra/Venta").
std::vector<std::string> regionSpellings(std::string name) {
    const auto bracket = name.find(" [");
    if (bracket != std::string::npos) name.erase(bracket);
    std::replace(name.begin(), name.end(), '/', ' ');
    if (!usableName(name)) return {};
    std::vector<std::string> spellings = {name};
    const auto addSpelling = [&](std::string spelling) {
        if (!spelling.empty() && std::find(spellings.begin(), spellings.end(), spelling) == spellings.end())
            spellings.push_back(std::move(spelling));
    };
    addSpelling(foldingDiacritics(name));
    // The Chinese words for a province and for a city governed as one.
    for (const std::string_view kind : {" Sheng", " Shi"}) {
        if (name.size() > kind.size() && name.ends_with(kind)) {
            const std::string bare = name.substr(0, name.size() - kind.size());
            addSpelling(bare);
            addSpelling(foldingDiacritics(bare));
        }
    }
    return spellings;
}

// Visits each {"word": ..., "count": ...} object of the spoken-word counts. A small scanner
// instead of a JSON parser: the file is one flat array of such objects and is read at every start.
template <class Visit>
bool forEachSpokenWord(const std::string& json, Visit visit) {
    std::size_t position = 0;
    while ((position = json.find("\"word\"", position)) != std::string::npos) {
        const auto open = json.find('"', json.find(':', position + 6));
        const auto close = open == std::string::npos ? open : json.find('"', open + 1);
        const auto colon = close == std::string::npos ? close : json.find(':', json.find("\"count\"", close));
        if (colon == std::string::npos) return false;
        std::size_t digit = json.find_first_not_of(" \t\r\n", colon + 1);
        std::uint64_t count = 0;
        while (digit < json.size() && json[digit] >= '0' && json[digit] <= '9') count = count * 10 + (json[digit++] - '0');
        visit(std::string_view(json).substr(open + 1, close - open - 1),
              static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)));
        position = digit;
    }
    return true;
}

// The names a people goes by, made from its country's name: Pakistan - Pakistani, Kenya - Kenyan,
// Ghana - Ghanaian, China - Chinese, Italy - Italian, Malawi - Malawian, Togo - Togolese,
// Afghanistan - Afghan, and their plurals.
std::vector<std::string> demonyms(const std::string& country) {
    std::vector<std::string> forms;
    if (country.size() < 4 || country.find(' ') != std::string::npos) return forms;
    const char last = country.back();
    const std::string stem = country.substr(0, country.size() - 1);
    if (last == 'a') forms = {country + "n", stem + "ian", stem + "ese", country + "ian"};
    else if (last == 'y') forms = {stem + "ian"};
    else if (last == 'o') forms = {stem + "ese", stem + "an", country + "lese"};
    else if (last == 'i') forms = {country + "an", country + "ian"};
    else if (last == 'e') forms = {stem + "ian", stem + "ean"};
    else forms = {country + "i", country + "ian", country + "ese", country + "ish"};
    if (country.ends_with("istan")) forms.push_back(country.substr(0, country.size() - 5));
    const auto singular = forms.size();
    for (std::size_t k = 0; k < singular; ++k) forms.push_back(forms[k] + "s");
    return forms;
}

} // namespace

void NameGazetteer::add(std::string_view text, std::uint16_t flags, std::uint32_t population) {
    std::string key = lowercased(text);
    // Phrases are kept with single spaces between their words.
    std::size_t words = 1;
    std::string normalized;
    normalized.reserve(key.size());
    for (const char c : key) {
        if (c == ' ' || c == '-') {
            if (!normalized.empty() && normalized.back() != ' ') {
                normalized.push_back(' ');
                ++words;
            }
        } else {
            normalized.push_back(c);
        }
    }
    while (!normalized.empty() && normalized.back() == ' ') {
        normalized.pop_back();
        --words;
    }
    if (normalized.empty()) return;
    auto& entry = entryFor(normalized);
    entry.flags |= flags;
    entry.population = std::max(entry.population, population);
    longestPhrase_ = std::max(longestPhrase_, words);
}

NameGazetteer::NameGazetteer() : slots_(std::size_t(1) << 20) { keys_.reserve(std::size_t(8) << 20); }

std::uint64_t NameGazetteer::hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::size_t NameGazetteer::slotIndex(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.keyLength == 0) return i;
        if (slot.hash == tag && slot.keyLength == key.size() &&
            std::string_view(keys_).substr(slot.keyOffset, slot.keyLength) == key)
            return i;
    }
}

void NameGazetteer::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.keyLength == 0) continue;
        const std::string_view key = std::string_view(keys_).substr(slot.keyOffset, slot.keyLength);
        slots_[slotIndex(key, hashOf(key))] = slot;
    }
}

NameGazetteer::Entry& NameGazetteer::entryFor(std::string_view key) {
    if (key.empty() || key.size() > UINT32_MAX || keys_.size() + key.size() > UINT32_MAX) return discarded_ = {};
    // At most seven slots in ten are taken, which keeps the runs short.
    if ((count_ + 1) * 10 > slots_.size() * 7) grow();
    const std::uint64_t hash = hashOf(key);
    Slot& slot = slots_[slotIndex(key, hash)];
    if (slot.keyLength == 0) {
        slot.hash = static_cast<std::uint32_t>(hash >> 32);
        slot.keyOffset = static_cast<std::uint32_t>(keys_.size());
        slot.keyLength = static_cast<std::uint32_t>(key.size());
        keys_.append(key);
        ++count_;
    }
    return slot.entry;
}

const NameGazetteer::Entry* NameGazetteer::findLowercased(std::string_view key) const {
    if (key.empty()) return nullptr;
    const Slot& slot = slots_[slotIndex(key, hashOf(key))];
    return slot.keyLength == 0 ? nullptr : &slot.entry;
}

NameGazetteer::Entry* NameGazetteer::existingEntry(std::string_view key) {
    return const_cast<Entry*>(std::as_const(*this).findLowercased(key));
}

const NameGazetteer::Entry* NameGazetteer::find(std::string_view text) const { return findLowercased(lowercased(text)); }

// The first-level regions of each country (states, provinces), of which those wide enough to
// identify no one get NameGazetteer::wideRegion. A country's people are counted from its towns;
// a region of a country whose regions hold under 300,000 each on average in its towns (the
// parishes of an island, the regions of a small country) is a local area, and a region named
// like its own seat or its country's capital ("Kakamega"), or like a great city of its country
// ("New York" beside New York City), is mostly said for the town.
//
// A wide region of a country whose regions hold a million people or more each on average (the
// states of a great federation), where no town of its own country of 50,000 people bears its
// name, also gets NameGazetteer::wideRegionNamedAbroad: a town of the name elsewhere does not
// make the state's name the town's.
class Divisions {
public:
    void add(const std::string& name, std::string country) {
        ++regionsOf_[country];
        byName_[name].push_back({std::move(country), false, 0});
    }
    /// Another spelling of a region added before, which does not count as a region of its own.
    void addSpelling(const std::string& spelling, const std::string& name) {
        const auto found = byName_.find(name);
        if (found == byName_.end() || spelling == name) return;
        auto regions = found->second;
        auto& listed = byName_[spelling];
        listed.insert(listed.end(), regions.begin(), regions.end());
    }
    void count(const Town& town) {
        if (town.country.empty()) return;
        const std::string country(town.country);
        peopleOf_[country] += town.population;
        const bool seat = town.feature == "PPLA" || town.feature == "PPLC" || town.population >= 1000000;
        for (std::string_view name : {town.name, town.asciiName}) {
            if (name.ends_with(" City") && town.population >= 1000000) name.remove_suffix(5);
            const auto found = byName_.find(std::string(name));
            if (found == byName_.end()) continue;
            for (auto& region : found->second) {
                if (region.country != country) continue;
                if (seat) region.namedLikeTown = true;
                region.namesakePeople = std::max(region.namesakePeople, town.population);
            }
        }
    }
    struct Wide {
        std::string name;
        bool namedAbroad;
    };
    std::vector<Wide> wide() const {
        std::vector<Wide> names;
        for (const auto& [name, regions] : byName_) {
            std::optional<Wide> found;
            for (const auto& region : regions) {
                const auto people = peopleOf_.find(region.country);
                if (region.namedLikeTown || people == peopleOf_.end()) continue;
                const auto average = people->second / regionsOf_.at(region.country);
                if (average < 300000) continue;
                if (!found) found = Wide{name, false};
                found->namedAbroad = found->namedAbroad || (average >= 1000000 && region.namesakePeople < 50000);
            }
            if (found) names.push_back(std::move(*found));
        }
        return names;
    }

private:
    struct Region {
        std::string country;
        bool namedLikeTown;
        /// The largest town of the region's own country that bears its name.
        std::uint32_t namesakePeople;
    };
    std::unordered_map<std::string, std::vector<Region>> byName_;
    std::unordered_map<std::string, std::uint64_t> peopleOf_;
    std::unordered_map<std::string, std::uint32_t> regionsOf_;
};

std::shared_ptr<const NameGazetteer> NameGazetteer::load(const NameGazetteerSources& sources) {
    std::shared_ptr<NameGazetteer> gazetteer(new NameGazetteer());

    forEachLine(readFile(sources.wordLists / "humannames.txt"), [&](std::string_view line) {
        gazetteer->add(line, personName);
    });
    forEachLine(readFile(sources.wordLists / "people-names.txt"), [&](std::string_view line) {
        gazetteer->add(line, personName | curatedPersonName);
    });

    const auto isoPath = [&](const char* name) { return sources.isoCodes / name; };
    std::vector<std::string> countryNames;
    Divisions divisions;
    try {
        const auto countries = nlohmann::json::parse(readFile(isoPath("iso_3166-1.json")));
        for (const auto& country : countries.at("3166-1")) {
            for (const char* field : {"name", "common_name"}) {
                if (country.contains(field) && usableName(country[field].get<std::string>())) {
                    gazetteer->add(country[field].get<std::string>(), NameGazetteer::country);
                    countryNames.push_back(lowercased(country[field].get<std::string>()));
                }
            }
        }
        // Languages ("Pushto; Pashto", "Hmong; Mong"), leaving out groups and historic forms.
        const auto languages = nlohmann::json::parse(readFile(isoPath("iso_639-2.json")));
        for (const auto& language : languages.at("639-2")) {
            const auto names = language.at("name").get<std::string>();
            std::size_t start = 0;
            while (start < names.size()) {
                auto end = names.find(';', start);
                if (end == std::string::npos) end = names.size();
                std::string name = names.substr(start, end - start);
                while (!name.empty() && name.front() == ' ') name.erase(0, 1);
                if (usableName(name) && name.find(' ') == std::string::npos && name.find('-') == std::string::npos) {
                    gazetteer->add(name, NameGazetteer::people);
                    gazetteer->add(name + "s", NameGazetteer::people);
                }
                start = end + 1;
            }
        }
        const auto regions = nlohmann::json::parse(readFile(isoPath("iso_3166-2.json")));
        for (const auto& region : regions.at("3166-2")) {
            const auto spellings = regionSpellings(region.at("name").get<std::string>());
            if (spellings.empty()) continue;
            for (const auto& spelling : spellings) gazetteer->add(spelling, NameGazetteer::region);
            if (region.contains("parent")) continue;
            divisions.add(spellings.front(), region.at("code").get<std::string>().substr(0, 2));
            for (std::size_t k = 1; k < spellings.size(); ++k) divisions.addSpelling(spellings[k], spellings.front());
        }
    } catch (const nlohmann::json::exception&) {
        throw NLTaggerError::wordListUnreadable(sources.isoCodes);
    }
    // Everyday names of countries and nations that the standard lists name otherwise.
    for (const char* name : {"America", "Britain", "Great Britain", "England", "Scotland", "Wales", "Northern Ireland",
                             "Russia", "Iran", "Syria", "Korea", "South Korea", "North Korea", "Vietnam", "Laos",
                             "Bolivia", "Venezuela", "Tanzania", "Moldova", "Czechia", "Czech Republic", "Holland",
                             "Congo", "Ivory Coast", "Palestine", "Taiwan", "Macedonia", "Burma", "Turkey", "UK", "USA", "UAE",
                             "Saudi", "DRC"}) {
        gazetteer->add(name, NameGazetteer::country);
    }
    for (const char* name : {"Europe", "Africa", "Asia", "North America", "South America", "Latin America", "Antarctica",
                             "Oceania", "Middle East", "Scandinavia", "Balkans", "Siberia", "Arctic"}) {
        gazetteer->add(name, static_cast<std::uint16_t>(NameGazetteer::region | NameGazetteer::wideRegion));
    }
    // Peoples and groups that no country or language list names.
    for (const char* name : {"Roma", "Romani", "Sami", "Saami", "Kurd", "Kurds", "Traveller", "Travellers", "Gypsies",
                             "Inuit", "Maasai", "Masai", "Pashtun", "Pashtuns", "Hazara", "Hazaras", "Uyghur", "Uyghurs",
                             "Rohingya", "Yazidi", "Yazidis", "Druze", "Bedouin", "Berber", "Berbers", "Amazigh",
                             "Tuareg", "Tatar", "Tatars", "Māori", "Aboriginal", "Aborigines", "Sikhs", "Hindus",
                             "Jews", "Muslims", "Christians", "Arabs", "Latinos", "Latinas", "Latinx", "Hispanic",
                             "Hispanics", "Creole", "Patois", "Cockney", "Geordie", "Geordies", "Scouse", "Scousers",
                             "Brummie", "Brummies", "Glaswegian", "Londoner", "Londoners", "Yorkshireman"}) {
        gazetteer->add(name, NameGazetteer::people);
    }
    // Languages that migrants speak by names the language list gives otherwise or not at all:
    // the Chinese languages by their own names, the languages of South Asia, Africa and the
    // Philippines as their speakers say them, and the Englishes mixed with another language.
    for (const char* name : {"Cantonese", "Mandarin", "Hokkien", "Teochew", "Hakka", "Hainanese", "Shanghainese",
                             "Fante", "Krio", "Pidgin", "Sylheti", "Mirpuri", "Pothwari", "Potohari", "Dari",
                             "Farsi", "Hindko", "Saraiki", "Seraiki", "Kutchi", "Haryanvi", "Pahari", "Bangla",
                             "Kiswahili", "Luhya", "Kalenjin", "isiZulu", "isiXhosa", "Sesotho", "Setswana",
                             "Xitsonga", "Tshivenda", "Igala", "Urhobo", "Ibibio", "Ijaw", "Dagbani",
                             "Ilonggo", "Bahasa", "Kweyol", "Tokelauan", "Tuvaluan", "Taglish",
                             "Hinglish", "Singlish", "Manglish"}) {
        gazetteer->add(name, NameGazetteer::people);
    }

    const std::string towns = readFile(sources.wordLists / "cities.pbf");
    ProtoReader reader(reinterpret_cast<const std::uint8_t*>(towns.data()), towns.size());
    while (!reader.atEnd()) {
        std::uint64_t length = 0;
        std::string_view message;
        Town town;
        if (!reader.varint(length) || !reader.bytes(static_cast<std::size_t>(length), message) || !readTown(message, town)) {
            throw NLTaggerError::wordListUnreadable(sources.wordLists / "cities.pbf");
        }
        divisions.count(town);
        if (usableName(town.name)) gazetteer->add(town.name, NameGazetteer::town, town.population);
        if (usableName(town.asciiName) && town.asciiName != town.name) {
            gazetteer->add(town.asciiName, NameGazetteer::town, town.population);
        }
    }

    for (const auto& wide : divisions.wide()) {
        gazetteer->add(wide.name, wide.namedAbroad ? static_cast<std::uint16_t>(NameGazetteer::wideRegion |
                                                                                NameGazetteer::wideRegionNamedAbroad)
                                                   : static_cast<std::uint16_t>(NameGazetteer::wideRegion));
    }

    for (const auto& path : sources.englishWords) {
        forEachLine(readFile(path), [&](std::string_view line) {
            if (line.find('\'') != std::string_view::npos) return;  // possessives and contractions
            const bool capital = line.front() >= 'A' && line.front() <= 'Z';
            auto& entry = gazetteer->entryFor(lowercased(line));
            entry.flags |= capital ? properNoun : commonWord;
            // "OSHA", "CVS": an entry of two letters or more, every one a capital.
            if (capital && line.size() >= 2 &&
                std::all_of(line.begin() + 1, line.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                entry.flags |= capitalLetters;
        });
    }
    const auto spokenPath = sources.wordLists / "spoken-words.json";
    const bool spokenRead = forEachSpokenWord(readFile(spokenPath), [&](std::string_view word, std::uint32_t count) {
        // Only words of the other lists matter: the counts weigh names that are ordinary words.
        if (word.empty()) return;
        auto* entry = gazetteer->existingEntry(lowercased(word));
        if (entry == nullptr) return;
        entry->spokenCount = std::max(entry->spokenCount, count);
        if (word.front() >= 'A' && word.front() <= 'Z') entry->flags |= spokenCapitalised;
    });
    if (!spokenRead) throw NLTaggerError::wordListUnreadable(spokenPath);

    for (const auto& name : countryNames) {
        for (const auto& form : demonyms(name)) {
            // Not a form that names a person or a place as well ("Jordan", "Georgia").
            const auto* entry = gazetteer->find(form);
            if (entry == nullptr || !(entry->flags & (personName | town | country | region))) {
                gazetteer->add(form, NameGazetteer::people);
            }
        }
    }
    return gazetteer;
}

std::shared_ptr<const NameGazetteer> NameGazetteer::shared() {
    static std::mutex mutex;
    static std::shared_ptr<const NameGazetteer> loaded;
    std::lock_guard lock(mutex);
    if (!loaded) {
        static const Logger logger("llc.kestravine.vellacord", "NameTagger");
        try {
            loaded = load(NameGazetteerSources::standard());
            logger.info("loaded %zu names and words", loaded->size());
        } catch (const NLTaggerError& error) {
            logger.error("%s", error.what());
            throw;
        }
    }
    return loaded;
}

} // namespace platform
