#include "DesktopServices.h"

#include <QString>
#include <pulse/pulseaudio.h>

namespace {

constexpr pa_usec_t answerTimeoutUsec = 2'000'000;

// What the server says of its default devices.
struct Devices {
    bool answered = false;
    QString defaultSink;
    QString defaultSource;
    bool sinkHasMonitor = false;
    bool sourceIsMonitor = true;
    bool sourceExists = false;
    int pending = 0;
};

// One short blocking conversation with the sound server on a main loop of its own, so it never
// touches another thread's loop. Ends after the answers or after two seconds.
Devices askServer()
{
    Devices devices;
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Quorvella device check");
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (context)
            pa_context_unref(context);
        pa_mainloop_free(loop);
        return devices;
    }

    const pa_usec_t deadline = pa_rtclock_now() + answerTimeoutUsec;
    bool asked = false;
    while (pa_rtclock_now() < deadline) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            break;
        if (state == PA_CONTEXT_READY && !asked) {
            asked = true;
            devices.pending = 1;
            pa_operation *op = pa_context_get_server_info(
                context,
                [](pa_context *c, const pa_server_info *info, void *data) {
                    auto *d = static_cast<Devices *>(data);
                    d->answered = true;
                    if (info) {
                        d->defaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
                        d->defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
                    }
                    if (!d->defaultSink.isEmpty()) {
                        ++d->pending;
                        const QByteArray name = d->defaultSink.toUtf8();
                        if (pa_operation *o = pa_context_get_sink_info_by_name(
                                c, name.constData(),
                                [](pa_context *, const pa_sink_info *sink, int eol, void *data) {
                                    auto *d = static_cast<Devices *>(data);
                                    if (eol) {
                                        --d->pending;
                                        return;
                                    }
                                    d->sinkHasMonitor = sink && sink->monitor_source_name && *sink->monitor_source_name;
                                },
                                d))
                            pa_operation_unref(o);
                        else
                            --d->pending;
                    }
                    if (!d->defaultSource.isEmpty()) {
                        ++d->pending;
                        const QByteArray name = d->defaultSource.toUtf8();
                        if (pa_operation *o = pa_context_get_source_info_by_name(
                                c, name.constData(),
                                [](pa_context *, const pa_source_info *source, int eol, void *data) {
                                    auto *d = static_cast<Devices *>(data);
                                    if (eol) {
                                        --d->pending;
                                        return;
                                    }
                                    if (source) {
                                        d->sourceExists = true;
                                        d->sourceIsMonitor = source->monitor_of_sink != PA_INVALID_INDEX;
                                    }
                                },
                                d))
                            pa_operation_unref(o);
                        else
                            --d->pending;
                    }
                    --d->pending;
                },
                &devices);
            if (op)
                pa_operation_unref(op);
            else
                break;
        }
        if (asked && devices.answered && devices.pending == 0)
            break;
        // Wait at most 50 ms at a time, so the deadline is kept when the server stays silent.
        if (pa_mainloop_prepare(loop, 50'000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
            break;
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return devices;
}

} // namespace

bool PulseCaptureAvailability::callSoundAvailable()
{
    const Devices devices = askServer();
    return devices.answered && devices.pending == 0 && devices.sinkHasMonitor;
}

bool PulseCaptureAvailability::microphoneAvailable()
{
    const Devices devices = askServer();
    return devices.answered && devices.pending == 0 && devices.sourceExists && !devices.sourceIsMonitor;
}
