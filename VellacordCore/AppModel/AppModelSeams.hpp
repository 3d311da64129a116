#pragma once
// What the document controller asks of the application around it: a media player, modal file
// panels and the question about unsaved changes, the window's undo stack, and the transcription
// road. The application fills them (Qt Multimedia, file dialogs, an undo stack); tests answer
// them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/MediaPlayer.hpp"
#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Recording/RecorderControl.hpp"
#include "VellacordCore/Transcription/Queue/TranscriptionQueue.hpp"

namespace vellacord {

class AppModel;
struct ReviewDocument;

struct SavePanelRequest {
    /// Type identifiers of platform::TypeIdentifier ("public.json").
    std::vector<std::string> allowedTypes;
    /// The file name the panel proposes.
    std::string proposedName;
    /// The folder the panel starts in; none leaves it to the panel.
    std::optional<std::filesystem::path> directory;
    /// A line of text the panel shows; empty for none.
    std::string message;

    bool operator==(const SavePanelRequest&) const = default;
};

struct OpenPanelRequest {
    std::vector<std::string> allowedTypes;
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    bool canChooseFiles = true;
    /// The panel offers to make a new folder.
    bool canCreateDirectories = false;
    /// The title of the confirming button; empty for the panel's own.
    std::string prompt;
    std::string message;

    bool operator==(const OpenPanelRequest&) const = default;
};

/// The answer to "save the changes first?".
enum class UnsavedChangesAnswer { save, dontSave, cancel };
/// What would end the open document's unsaved changes: another document taking its place, or
/// the application quitting.
enum class UnsavedChangesMoment { replacing, quitting };

/// Modal panels. Each call returns only when the user has answered.
class Panels {
public:
    virtual ~Panels() = default;
    /// The chosen file, or none when the user cancelled.
    virtual std::optional<std::filesystem::path> runSavePanel(const SavePanelRequest& request) = 0;
    /// The chosen files in the panel's order; empty when the user cancelled.
    virtual std::vector<std::filesystem::path> runOpenPanel(const OpenPanelRequest& request) = 0;
    /// Asks whether the open document's unsaved changes are saved before another document takes
    /// its place or the application quits, as `moment` says (buttons Save, Don't Save, Cancel).
    /// `documentName` names the open document.
    virtual UnsavedChangesAnswer askToSaveChanges(const std::string& documentName, UnsavedChangesMoment moment) = 0;
};

/// One window's undo stack.
class UndoManager {
public:
    virtual ~UndoManager() = default;
    /// Registers a step whose handler undoes the last change. A step registered while an undo
    /// runs is the redo step of that undo; one registered while a redo runs is an undo step again.
    virtual void registerUndo(std::function<void()> handler) = 0;
    /// Names the step registered last ("Replace All" makes the menu read "Undo Replace All").
    virtual void setActionName(const std::string& name) = 0;
    /// Forgets every undo and redo step (another document took the place of the one they
    /// were made in).
    virtual void removeAllActions() = 0;
};

/// The parts of the application the controller calls out to. Empty members mean the part is not
/// there: no player is ever made, panels are never shown (as if cancelled), no recorder can start.
struct AppModelSeams {
    platform::MediaPlayerFactory makePlayer;
    std::shared_ptr<Panels> panels;
    /// Replaces the controller's own transcription of a file for the review window (the file, a
    /// requested language, the recording's pauses); empty: the controller transcribes it.
    std::function<void(AppModel& model, const std::filesystem::path& file, const std::optional<std::string>& language,
                       const std::vector<double>& pauses)>
        transcribe;
    /// Replaces the transcription queue's job; empty: the controller's own, which transcribes one
    /// file and saves its document in the Recordings folder.
    TranscriptionQueue::Job queueJob;
    /// Makes the recorder of a new recording (the application passes the call recorder).
    RecorderFactory makeRecorder;
    /// Where waiting work runs off the main queue (transcription, a recorder's start, recovery).
    /// The application passes its BackgroundWork, which it shuts down at quit after
    /// AppModel::cancelWorkForQuit(); empty: a detached thread for each piece of work.
    std::shared_ptr<platform::Executor> background;
    /// The watched-folder service's Markdown export of a document saved from a watched file (the
    /// document, the audio file, the date); its own failures are its business.
    std::function<void(const ReviewDocument& document, const std::filesystem::path& source, platform::Date at)>
        watchedFolderExport;
    /// Adds a replace-all's spelling to the personal dictionary and saves it; returns whether the
    /// dictionary changed (throws when it cannot be saved). The application passes the dictation
    /// service, which owns the dictionary while it runs; empty: the dictation store is changed
    /// directly.
    std::function<bool(const std::string& heard, const std::string& written)> addToWordList;
};

} // namespace vellacord
