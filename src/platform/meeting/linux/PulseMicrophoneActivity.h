#pragma once

#include "MicrophoneActivity.h"

#include <atomic>
#include <cstdint>
#include <list>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

// The microphone-in-use signal from the PulseAudio (or PipeWire-Pulse) server: the
// default source is in use while at least one uncorked recording stream runs on it.
// Every program counts, this one included. A monitor source (the sound of a sink) is
// not a microphone: with a monitor as the default source the answer is false, so the
// call-sound capture never reads as a busy microphone.
//
// The server is watched from libpulse's own thread through its change events; the
// answer is kept here and `changed` is sent on the thread this object lives on. When
// the server goes away the answer is false and the connection is retried.
class PulseMicrophoneActivity : public MicrophoneActivity {
    Q_OBJECT
public:
    explicit PulseMicrophoneActivity(QObject *parent = nullptr);
    ~PulseMicrophoneActivity() override;

    bool inUse() const override;

private:
    struct Query;

    // These run on libpulse's thread.
    void connectContext();
    void refresh();
    void finish(Query *query, bool inUse);
    void publish(bool inUse);
    static void onContextState(pa_context *context, void *self);
    static void onReconnect(struct pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::uint64_t m_generation = 0;
    std::list<Query> m_queries; // the passes under way
    std::atomic<bool> m_inUse = false;
};
