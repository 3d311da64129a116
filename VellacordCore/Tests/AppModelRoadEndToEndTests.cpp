// The whole road with no stand-in but the tiny speaker models: espeak-ng speaks a two-voice
// interview, the controller transcribes it with PocketSphinx ("automatic" with no speech model
// installed), tells the voices apart, applies the word list, finds the person and the city; the
// reviewer decides, saves, and writes the redacted copy with its owner-only key.

#include "AppModelRoadSupport.hpp"


#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/FileMode.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

namespace vellacord {
namespace {

using testing::RoadRig;

const std::vector<testing::InterviewTurn> interview = {
    {0, "Thank you for coming in today. Please tell me your name."},
    {1, "My name is Robert and I live in Chicago."},
    {0, "Thank you. How long have you lived there?"},
    {1, "I have lived in Chicago for ten years."},
};

std::string wordsOf(const Transcript& transcript) {
    std::string text;
    for (const auto& word : transcript.words) text += word.text + (word.speaker ? "[" + *word.speaker + "] " : " ");
    return text;
}

TEST(AppModelRoadEndToEnd, aTwoVoiceInterviewBecomesAReviewedRedactedTranscript) {
    RoadRig rig;
    const auto audio = rig.home.path() / "Interviews" / "interview.wav";
    std::filesystem::create_directories(audio.parent_path());
    testsupport::writeWav(audio, {testing::interviewSamples(rig.home.path(), interview)}, 16000,
                          testsupport::WavSampleFormat::pcm16);
    // The word list spells the names the recognizer hears in lower case.
    DictationStore store(DictationStore::defaultRoot());
    ASSERT_TRUE(store.addToWordList("robert", "Robert"));
    ASSERT_TRUE(store.addToWordList("chicago", "Chicago"));

    EXPECT_EQ(resolveSpeechChoice(storedSpeechChoice()), SpeechChoice::apple);
    rig.model->open(audio);
    EXPECT_TRUE(rig.model->isProcessing());
    EXPECT_EQ(rig.model->status(), "Transcribing on this computer…");
    rig.settle();

    ASSERT_FALSE(rig.model->isProcessing());
    ASSERT_EQ(rig.model->errorMessage(), std::nullopt);
    ASSERT_NE(rig.model->doc(), nullptr);
    const auto& document = *rig.model->doc();
    std::cout << "recognised: " << wordsOf(document.transcript) << "\n";
    EXPECT_EQ(document.transcript.engine, "PocketSphinx (on device); speakers by Halvenmoor (on device)");
    EXPECT_EQ(document.transcript.source, "interview.wav");
    EXPECT_EQ(document.audioPath, audio.string());
    EXPECT_EQ(rig.model->fileURL(), audio.parent_path() / "interview.vellacord.json");
    EXPECT_TRUE(rig.model->isDirty());
    EXPECT_FALSE(std::filesystem::exists(audio.parent_path() / "interview.vellacord.json")) << "unsaved until Save";

    // The two voices are two speakers, each keeping its turns.
    std::vector<std::string> turnSpeakers;
    for (const auto& word : document.transcript.words) {
        if (!word.speaker) continue;
        if (turnSpeakers.empty() || turnSpeakers.back() != *word.speaker) turnSpeakers.push_back(*word.speaker);
    }
    ASSERT_EQ(turnSpeakers.size(), interview.size());
    EXPECT_NE(turnSpeakers[0], turnSpeakers[1]);
    EXPECT_EQ(turnSpeakers[0], turnSpeakers[2]);
    EXPECT_EQ(turnSpeakers[1], turnSpeakers[3]);
    EXPECT_EQ(document.transcript.segments,
              AppleTranscriber::merge(document.transcript.words, 0.8, 12)) << "segments follow the speakers";

    // The word list's spellings are found as a person and a place.
    std::set<std::pair<IdentifierKind, std::string>> found;
    for (const auto& finding : rig.model->findings()) found.emplace(finding.kind, finding.text);
    std::string listed;
    for (const auto& [kind, text] : found) listed += std::string(rawValue(kind)) + ":" + text + " ";
    EXPECT_TRUE(found.count({IdentifierKind::person, "Robert"})) << listed;
    EXPECT_TRUE(found.count({IdentifierKind::place, "Chicago"})) << listed;

    // Decide, save, and share the redacted copy.
    rig.model->redactAllRemaining();
    rig.settle();
    rig.model->save();
    rig.settle();
    EXPECT_FALSE(rig.model->isDirty());
    EXPECT_EQ(ReviewDocument::load(audio.parent_path() / "interview.vellacord.json").transcript.words.size(),
              rig.model->doc()->transcript.words.size());
    const auto shared = rig.home.path() / "Shared" / "Shared.json";
    std::filesystem::create_directories(shared.parent_path());
    rig.panels->saveAnswers.push_back(shared);
    rig.model->saveRedactedCopy();
    rig.settle();
    EXPECT_EQ(rig.model->errorMessage(), std::nullopt);
    const std::string copy = platform::readFileContents(shared);
    EXPECT_EQ(copy.find("Robert"), std::string::npos) << copy;
    std::string decided;
    for (const auto& finding : rig.model->findings())
        decided += std::string(rawValue(finding.kind)) + ":" + finding.text + "@" +
                   std::to_string(finding.words.lowerBound) + " ";
    EXPECT_EQ(copy.find("Chicago"), std::string::npos) << "findings: " << decided << "\n" << copy;
    EXPECT_NE(copy.find("[PERSON 1]"), std::string::npos);
    const auto keyFile = shared.parent_path() / "Shared.key.json";
    EXPECT_EQ(testsupport::permissionBits(keyFile), 0600u);
    const auto codes = nlohmann::json::parse(platform::readFileContents(keyFile)).at("codes");
    EXPECT_EQ(codes.at("person:robert"), "[PERSON 1]");
    EXPECT_EQ(codes.at("place:chicago"), "[PLACE 1]");
}
} // namespace
} // namespace vellacord
