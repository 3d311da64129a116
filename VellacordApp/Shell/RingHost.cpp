/*
 * Owns the drop ring and what feeds it: the settings, the ring controller, the X11 drag session
 * and the global trigger. The controller is built on first use, by start() or applyTo(), whichever
 * comes first. The ring calls back for its choices and for a drop on one of them; both calls go to
 * the shared RingService with this host's model.
 */
#include "VellacordApp/Shell/RingHost.hpp"

#include <QGuiApplication>
#include <QWidget>

#include "CursorRing/InWindowTrigger.hpp"
#include "CursorRing/RingController.hpp"
#include "CursorRing/RingSettings.hpp"
#include "CursorRingGlobal/GlobalDragTrigger.hpp"
#include "CursorRingGlobal/X11DragSession.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord::app {
namespace {

const platform::Logger& ringHostLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "DropRing");
    return log;
}

// "xcb" is Qt's name for its X11 platform plug-in.
bool ringOnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

RingHost::RingHost(AppModel& model, platform::UserDefaults& defaults)
    : model_(model), settings_(std::make_unique<cursorring::RingSettings>(defaults, "cursorRing")) {}

RingHost::~RingHost() {
    // Users go before what they use: the trigger holds the controller and the session, and the
    // controller's environment holds a bare pointer to the session.
    trigger_.reset();
    controller_.reset();
    session_.reset();
}

cursorring::RingController& RingHost::controller() {
    if (controller_) return *controller_;
    cursorring::RingEnvironment environment;
    // Off X11, or when the session cannot be opened, `session_` stays empty and the environment
    // keeps its defaults. The attempt is not repeated, since later calls return the finished
    // controller. On X11 without a session the panel is drawn opaque, as nobody can be asked about
    // a compositor.
    if (ringOnX11()) session_ = cursorring::X11DragSession::open();
    if (session_) {
        cursorring::X11DragSession* x = session_.get();
        environment.dragIdentity = [x] { return x->dragIdentity(); };
        environment.leftButtonDown = [x] { return x->leftButtonDown(); };
    }
    // The callbacks capture `this`, so the host must stay at its address while the controller
    // lives. The choices are passed as a function, not a list, so they are worked out from the
    // model's state when the ring asks.
    controller_ = std::make_unique<cursorring::RingController>(
        *settings_, cursorring::RingGeometry{34, 112, 24}, [this] { return currentActions(); },
        [this](const cursorring::RingAction& action, const QList<QUrl>& urls) { perform(action, urls); },
        std::move(environment));
    controller_->panelStyle.iconProvider = [](const std::string& symbol) { return symbolIcon(symbol); };
    // Motion and accent are read once, as the controller is built.
    controller_->panelStyle.reduceMotion = reduceMotion();
    controller_->panelStyle.accent = namedColor(NamedColor::brandAccent);
    // X11 without a compositor shows no see-through window; Wayland always composites.
    controller_->panelStyle.translucent = session_ ? session_->compositorRuns() : !ringOnX11();
    return *controller_;
}

void RingHost::start() {
    cursorring::RingController& ring = controller();
    // No session means no trigger, but the controller made above still serves the views given to
    // applyTo().
    if (!session_) {
        ringHostLog().notice("The drag ring opens over Vellacord's windows only: drags in other programs are seen on "
                             "X11 alone");
        return;
    }
    // Made once and kept; a repeated start() reaches the same trigger.
    if (!trigger_) trigger_ = std::make_unique<cursorring::GlobalDragTrigger>(ring, *session_);
    trigger_->start();
}

bool RingHost::globalTriggerRunning() const { return trigger_ && trigger_->isRunning(); }

void RingHost::applyTo(QWidget* view, PlainDrop plainDrop) {
    if (!plainDrop) {
        // Captures the model rather than `this`: the default handler needs nothing else from the
        // host.
        AppModel* model = &model_;
        plainDrop = [model](const std::vector<std::filesystem::path>& files) { RingService::handlePlainDrop(*model, files); };
    }
    cursorring::cursorRing(view, controller(),
                           [plainDrop = std::move(plainDrop)](const QList<QUrl>& urls) { plainDrop(paths(urls)); });
}

std::vector<cursorring::RingAction> RingHost::currentActions() const {
    std::vector<cursorring::RingAction> actions;
    for (const auto& spec : RingService::shared().currentSpecs(model_)) {
        const cursorring::RingCountRange count{spec.count.lowerBound, spec.count.upperBound};
        // The identifier travels as its raw string; perform() hands the same string back to the
        // service, so the two must stay in step.
        actions.push_back({std::string(RingActions::rawValue(spec.id)), RingService::title(spec.id), spec.systemImage,
                           spec.allowsFolders ? cursorring::RingAction::Accepts::filesOrFolders(spec.types, count)
                                              : cursorring::RingAction::Accepts::all(spec.types, count)});
    }
    return actions;
}

void RingHost::perform(const cursorring::RingAction& action, const QList<QUrl>& urls) const {
    RingService::shared().perform(model_, action.id, paths(urls));
}

// Keeps the order and drops what is not a local file: a file and a web link dropped together give
// one path. The result can be empty, and the callers pass it on even then.
std::vector<std::filesystem::path> RingHost::paths(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

} // namespace vellacord::app
