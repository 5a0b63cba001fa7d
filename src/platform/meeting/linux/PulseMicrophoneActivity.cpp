/*
 * Tracks whether the default PulseAudio source is being recorded from, on libpulse's threaded main
 * loop. Once the context is ready, a subscription to source, source-output and server events makes
 * every change start a new `refresh` pass. Each pass chains server info, then the default source,
 * then the list of recording streams, each reply sending the next request. A pass is a `Query`
 * kept in `m_queries` and tagged with a generation number, so only the newest one publishes.
 * `publish` stores the answer atomically and queues `changed` to this object's thread. A failed or
 * ended context publishes false and reconnects three seconds later.
 */
#include "PulseMicrophoneActivity.h"

#include <QByteArray>
#include <QMetaObject>
#include <pulse/pulseaudio.h>

namespace {
// Wait before connecting again after the context failed or ended, in microseconds as libpulse's
// time values are.
constexpr pa_usec_t reconnectDelay = 3 * PA_USEC_PER_SEC;
}

// One pass over server info, default source and its recording streams.
struct PulseMicrophoneActivity::Query {
    PulseMicrophoneActivity *self;
    // The value of `m_generation` when this pass began; `finish` publishes only while it still
    // matches.
    std::uint64_t generation;
    // Index of the default source once its info arrives. It stays invalid when the source is a
    // monitor of a sink, and the pass then ends as not in use.
    std::uint32_t sourceIndex = PA_INVALID_INDEX;
    // Set by any uncorked stream on that source and read when the stream list ends.
    bool running = false;
};

PulseMicrophoneActivity::PulseMicrophoneActivity(QObject *parent)
    : MicrophoneActivity(parent), m_loop(pa_threaded_mainloop_new())
{
    // The context is created and connected under the loop's lock, before the loop's thread starts,
    // so no callback can run while setup is half done.
    pa_threaded_mainloop_lock(m_loop);
    connectContext();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_start(m_loop);
}

PulseMicrophoneActivity::~PulseMicrophoneActivity()
{
    // Stopping first waits for the loop's thread to end, so the callbacks cleared below cannot
    // fire during teardown.
    pa_threaded_mainloop_stop(m_loop);
    if (m_context) {
        // Without its callbacks the disconnect cannot schedule a reconnect.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_free(m_loop);
}

bool PulseMicrophoneActivity::inUse() const
{
    return m_inUse.load();
}

// Creates a fresh context each time, because the failure path drops the old one. It runs under the
// loop's lock, from the constructor or from the reconnect timer. When the connect call fails at
// once, the state callback is called by hand so that the context's resulting state is handled as
// if libpulse had reported it.
void PulseMicrophoneActivity::connectContext()
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quorvella");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Quorvella", properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(m_context, &PulseMicrophoneActivity::onContextState, this);
    // NOFAIL: wait for a server that is not up yet instead of failing at once.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFAIL, nullptr) < 0)
        onContextState(m_context, this);
}

void PulseMicrophoneActivity::onContextState(pa_context *context, void *data)
{
    auto *self = static_cast<PulseMicrophoneActivity *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Subscribing only once the context is ready: every event of the masked kinds starts a new
        // pass, whatever the event says. The subscribe operation's reply is not awaited.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context *, pa_subscription_event_type_t, std::uint32_t, void *me) {
                static_cast<PulseMicrophoneActivity *>(me)->refresh();
            },
            self);
        pa_operation_unref(pa_context_subscribe(
            context,
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE
                                   | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        // One pass right away gives the first answer without waiting for an event.
        self->refresh();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // Raising the generation keeps any pass still pending from overwriting the false published
        // here.
        ++self->m_generation;
        self->publish(false);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        // The callbacks are detached before the unref, and `m_context` is cleared.
        // `connectContext` makes a new context when the timer fires.
        pa_context_unref(context);
        self->m_context = nullptr;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(self->m_loop);
        struct timeval when {};
        // A one-shot timer at now plus three seconds; `onReconnect` frees it before connecting.
        api->time_new(api, pa_timeval_add(pa_gettimeofday(&when), reconnectDelay),
                      &PulseMicrophoneActivity::onReconnect, self);
        break;
    }
    default:
        break;
    }
}

void PulseMicrophoneActivity::onReconnect(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
{
    api->time_free(event);
    static_cast<PulseMicrophoneActivity *>(data)->connectContext();
}

// A `Query` lives in a std::list, so its address, which is the `data` of every callback in the
// chain, stays valid while other passes are added or removed. A request that cannot be sent ends
// the pass as not in use.
void PulseMicrophoneActivity::refresh()
{
    Query *query = &m_queries.emplace_back(Query{this, ++m_generation});
    pa_operation *operation = pa_context_get_server_info(
        m_context,
        [](pa_context *context, const pa_server_info *server, void *data) {
            auto *query = static_cast<Query *>(data);
            if (!server || !server->default_source_name)
                return query->self->finish(query, false);
            pa_operation *sourceOperation = pa_context_get_source_info_by_name(
                context, server->default_source_name,
                [](pa_context *context, const pa_source_info *source, int eol, void *data) {
                    auto *query = static_cast<Query *>(data);
                    if (source) {
                        // Remember the source; the call ends with eol after it.
                        if (source->monitor_of_sink == PA_INVALID_INDEX)
                            query->sourceIndex = source->index;
                        return;
                    }
                    // Any nonzero eol ends the lookup, whether it is an end or an error.
                    if (eol == 0)
                        return;
                    if (query->sourceIndex == PA_INVALID_INDEX)
                        return query->self->finish(query, false);
                    pa_operation *outputsOperation = pa_context_get_source_output_info_list(
                        context,
                        [](pa_context *, const pa_source_output_info *output, int eol, void *data) {
                            auto *query = static_cast<Query *>(data);
                            if (output) {
                                // A corked stream is paused and does not count, and neither does a
                                // stream on another source.
                                if (output->source == query->sourceIndex && !output->corked)
                                    query->running = true;
                                return;
                            }
                            // Any nonzero eol, an error included, ends the list and reports what
                            // was seen so far.
                            if (eol != 0)
                                query->self->finish(query, query->running);
                        },
                        query);
                    if (!outputsOperation)
                        return query->self->finish(query, false);
                    pa_operation_unref(outputsOperation);
                },
                query);
            if (!sourceOperation)
                return query->self->finish(query, false);
            pa_operation_unref(sourceOperation);
        },
        query);
    if (!operation)
        return finish(query, false);
    pa_operation_unref(operation);
}

void PulseMicrophoneActivity::finish(Query *query, bool inUse)
{
    // A pass that a newer one has overtaken publishes nothing.
    if (query->generation == m_generation)
        publish(inUse);
    // Removing the query frees the object whose address the callbacks hold, so this must be the
    // last use of `query` in any pass.
    m_queries.remove_if([query](const Query &pending) { return &pending == query; });
}

void PulseMicrophoneActivity::publish(bool inUse)
{
    // The exchange tests and stores in one atomic step. `changed` is emitted only when the value
    // flips, and it is queued so that it runs on this object's thread rather than libpulse's.
    if (m_inUse.exchange(inUse) == inUse)
        return;
    QMetaObject::invokeMethod(this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}
