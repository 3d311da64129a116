#pragma once
// File panels answered by the test: the open panel and the save panel return what the test put
// in, and the requests are kept for the test to read.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VellacordCore/AppModel/AppModelSeams.hpp"

namespace vellacord::app::testing {

class AnsweredPanels : public Panels {
public:
    std::optional<std::filesystem::path> runSavePanel(const SavePanelRequest& request) override {
        saveRequests.push_back(request);
        return saveAnswer;
    }
    std::vector<std::filesystem::path> runOpenPanel(const OpenPanelRequest& request) override {
        openRequests.push_back(request);
        return openAnswer ? std::vector<std::filesystem::path>{*openAnswer} : std::vector<std::filesystem::path>{};
    }
    UnsavedChangesAnswer askToSaveChanges(const std::string& documentName, UnsavedChangesMoment moment) override {
        unsavedQuestions.emplace_back(documentName, moment);
        return unsavedAnswer;
    }

    /// What the panels answer; none is a cancel.
    std::optional<std::filesystem::path> saveAnswer;
    std::optional<std::filesystem::path> openAnswer;
    UnsavedChangesAnswer unsavedAnswer = UnsavedChangesAnswer::dontSave;
    std::vector<std::pair<std::string, UnsavedChangesMoment>> unsavedQuestions;
    std::vector<SavePanelRequest> saveRequests;
    std::vector<OpenPanelRequest> openRequests;
};

} // namespace vellacord::app::testing
