/*
 * Tells a handler which other programs are recording from the microphone through a PulseAudio
 * server. Starting opens a context on a threaded main loop; once it is ready, it subscribes to
 * changes and scans, and each later event asks for another scan. A scan requests sources, clients
 * and recording streams as three separate lists, and when the last one ends the streams are joined
 * to their clients, filtered and handed to the handler as one full list. A failed connection
 * reports an empty list and arms a timer that connects again. The handler runs with the loop's
 * lock held.
 */
#include "Platform/Audio/Capture/MicActivity.hpp"
#include "Platform/Audio/Capture/PulseSupport.hpp"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

namespace platform {
namespace {

// Seconds before a lost or unreachable server is tried again.
constexpr int micActivityRetrySeconds = 5;

// The value is copied into a string because the property list belongs to the server's reply and is
// gone after the callback. A missing key and a null list both give an empty string.
std::string micProperty(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

// A process id as the server stores it; -1 when it is missing or not a number.
std::int32_t micClientPid(const std::string& text) {
    // Clearing errno matters because strtol sets it on overflow but never resets it. The check of
    // end refuses trailing text: "1234" gives 1234, while "12ab" stops at the a and gives -1.
    if (text.empty()) return -1;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return -1;
    return static_cast<std::int32_t>(value);
}

// The properties that name a client, from the stream and, where it has none, its client.
struct MicStreamNames {
    std::string pid, applicationID, binary;
    // Only empty fields are filled, so a value found earlier wins over a later list's.
    void fillFrom(const pa_proplist* properties) {
        if (pid.empty()) pid = micProperty(properties, PA_PROP_APPLICATION_PROCESS_ID);
        if (applicationID.empty()) applicationID = micProperty(properties, PA_PROP_APPLICATION_ID);
        if (binary.empty()) binary = micProperty(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    }
};

} // namespace

// Everything below is touched only with the main loop's lock held (callbacks run with it).
struct PulseMicActivity::State {
    struct Stream {
        std::uint32_t client = PA_INVALID_INDEX;
        std::uint32_t source = PA_INVALID_INDEX;
        bool corked = false;
        MicStreamNames names;
    };

    std::string name;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Non-null exactly while a retry timer is armed, which keeps failed() from arming a second
    // one.
    pa_time_event* retry = nullptr;
    bool started = false;
    std::function<void(const std::vector<MicClient>&)> handler;
    const std::int32_t ownPid = static_cast<std::int32_t>(::getpid());

    // The scan in flight: how many of its lists are still coming, and whether another is due.
    int pendingLists = 0;
    bool rescan = false;
    // Indexes of the sources that carry a sink's output rather than an input device.
    std::set<std::uint32_t> monitors;
    std::map<std::uint32_t, MicStreamNames> clients;
    std::vector<Stream> streams;

    void connect() {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), name.c_str());
        if (!context) return failed();
        pa_context_set_state_callback(context, onContextState, this);
        // Without autospawn, a missing server counts as a failure instead of being launched by
        // this connection.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failed();
    }

    // A dropped context delivers no more list ends, so the counter is reset here. Left above zero,
    // it would make the next connection's first scan only set rescan and wait forever.
    void dropContext() {
        pendingLists = 0;
        rescan = false;
        releasePulseContext(context);
    }

    // The server is not there: nobody uses the microphone through it; try again later.
    void failed() {
        dropContext();
        if (handler) handler({});
        // After stop() no timer may be armed, since started is already false.
        if (!started || retry) return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(micActivityRetrySeconds) * PA_USEC_PER_SEC);
        retry = api->time_new(api, &when, onRetry, this);
    }

    void cancelRetry() {
        if (!retry) return;
        pa_threaded_mainloop_get_api(loop)->time_free(retry);
        retry = nullptr;
    }

    // Events that arrive during a scan collapse into one follow-up: three changes while lists are
    // pending set rescan three times but cause a single new scan.
    void scan() {
        if (!context) return;
        if (pendingLists > 0) {
            rescan = true;
            return;
        }
        monitors.clear();
        clients.clear();
        streams.clear();
        pa_operation* operations[] = {
            pa_context_get_source_info_list(context, onSource, this),
            pa_context_get_client_info_list(context, onClient, this),
            pa_context_get_source_output_info_list(context, onStream, this),
        };
        // Replies are dispatched by the loop, which cannot run while this code holds its lock, so
        // all requests are counted before the first list can end. Unreferencing an operation does
        // not cancel it.
        for (pa_operation* operation : operations)
            if (operation) {
                ++pendingLists;
                pa_operation_unref(operation);
            }
        if (pendingLists == 0) failed();
    }

    void listDone() {
        if (--pendingLists > 0) return;
        std::vector<MicClient> users;
        for (auto& stream : streams) {
            // A corked stream is paused, and a stream on a monitor source records what the
            // computer plays, so neither uses the microphone.
            if (stream.corked || monitors.count(stream.source)) continue;
            if (auto client = clients.find(stream.client); client != clients.end()) {
                stream.names.pid = stream.names.pid.empty() ? client->second.pid : stream.names.pid;
                if (stream.names.applicationID.empty()) stream.names.applicationID = client->second.applicationID;
                if (stream.names.binary.empty()) stream.names.binary = client->second.binary;
            }
            const std::int32_t pid = micClientPid(stream.names.pid);
            // This test comes after the join because the process id may be known only from the
            // client. An unknown id is -1, which never equals ownPid, so such a stream is still
            // listed.
            if (pid == ownPid) continue;
            std::string bundleID = stream.names.applicationID.empty() ? stream.names.binary : stream.names.applicationID;
            if (bundleID.empty()) continue;
            users.push_back(MicClient{pid, std::move(bundleID)});
        }
        if (handler) handler(users);
        // The follow-up scan starts only after the report, since it clears the collections the
        // report was built from.
        if (rescan) {
            rescan = false;
            scan();
        }
    }

    static void onContextState(pa_context* context, void* data) {
        auto* self = static_cast<State*>(data);
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            pa_context_set_subscribe_callback(context, onEvent, self);
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                                  PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SOURCE);
            // Subscribing before the first scan leaves no gap: a stream that appears after the
            // lists were taken raises an event.
            if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
                pa_operation_unref(operation);
            self->scan();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            self->failed();
        }
    }

    // The event's type and index are ignored; a full scan replaces any bookkeeping of single
    // changes.
    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
        static_cast<State*>(data)->scan();
    }

    static void onRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* self = static_cast<State*>(data);
        // The fired timer is freed and cleared first, so that a connection failing again can arm a
        // new one.
        self->cancelRetry();
        if (self->started && !self->context) self->connect();
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* self = static_cast<State*>(data);
        // A negative eol means the list failed. It is counted as ended too, otherwise the scan
        // would never finish.
        if (eol != 0) return self->listDone();
        if (info && info->monitor_of_sink != PA_INVALID_INDEX) self->monitors.insert(info->index);
    }

    static void onClient(pa_context*, const pa_client_info* info, int eol, void* data) {
        auto* self = static_cast<State*>(data);
        if (eol != 0) return self->listDone();
        if (info) self->clients[info->index].fillFrom(info->proplist);
    }

    static void onStream(pa_context*, const pa_source_output_info* info, int eol, void* data) {
        auto* self = static_cast<State*>(data);
        if (eol != 0) return self->listDone();
        if (!info) return;
        Stream stream;
        stream.client = info->client;
        stream.source = info->source;
        stream.corked = info->corked != 0;
        stream.names.fillFrom(info->proplist);
        self->streams.push_back(std::move(stream));
    }
};

// The loop's thread runs from here on, but nothing connects before start(). If the loop cannot be
// created or started, loop stays null and start() and stop() do nothing.
PulseMicActivity::PulseMicActivity(std::string applicationName) : state_(std::make_unique<State>()) {
    state_->name = std::move(applicationName);
    state_->loop = pa_threaded_mainloop_new();
    if (state_->loop && pa_threaded_mainloop_start(state_->loop) != 0) {
        pa_threaded_mainloop_free(state_->loop);
        state_->loop = nullptr;
    }
}

PulseMicActivity::~PulseMicActivity() {
    if (!state_->loop) return;
    // stop() has released the lock again when it returns, as pa_threaded_mainloop_stop requires:
    // it waits for the loop's thread, which may need that lock.
    stop();
    pa_threaded_mainloop_stop(state_->loop);
    pa_threaded_mainloop_free(state_->loop);
}

void PulseMicActivity::start(std::function<void(const std::vector<MicClient>&)> onChange) {
    if (!state_->loop) return;
    PulseLoopLock lock(state_->loop);
    if (state_->started) return;
    // Both started and the handler are set before connecting, because connect() can fail at once
    // and failed() uses them to report and to arm the retry. In that case the handler runs on the
    // caller's thread.
    state_->started = true;
    state_->handler = std::move(onChange);
    state_->connect();
}

// Callbacks need the lock taken here, so once this returns the handler is not called again. A
// later start() may connect anew.
void PulseMicActivity::stop() {
    if (!state_->loop) return;
    PulseLoopLock lock(state_->loop);
    state_->started = false;
    state_->handler = nullptr;
    state_->cancelRetry();
    state_->dropContext();
}

} // namespace platform
