#include "PulseAudioServer.h"

#include "Logging.h"

#include <QDebug>
#include <pulse/pulseaudio.h>

#include <optional>
#include <string>

namespace {

// Audio comes in blocks of about this length; short enough that a stop loses little.
constexpr pa_usec_t fragmentMicroseconds = 20'000;

// The call sound is taken as the format the rest of the pipeline expects of it.
constexpr pa_sample_spec callSoundSpec{PA_SAMPLE_FLOAT32NE, 48'000, 2};

class PulseCaptureStream final : public CaptureStream {
public:
    PulseCaptureStream(CaptureSource source, CaptureHandler &handler) : m_source(source), m_handler(handler) {}
    ~PulseCaptureStream() override { stop(); }

    PulseCaptureStream(const PulseCaptureStream &) = delete;
    PulseCaptureStream &operator=(const PulseCaptureStream &) = delete;

    void open();
    void stop() override;

private:
    static void contextStateChanged(pa_context *context, void *self);
    static void serverInfoArrived(pa_context *context, const pa_server_info *info, void *self);
    static void sinkInfoArrived(pa_context *context, const pa_sink_info *info, int eol, void *self);
    static void sourceInfoArrived(pa_context *context, const pa_source_info *info, int eol, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamReadable(pa_stream *stream, size_t bytes, void *self);
    static void serverChanged(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *self);

    void connectStream(const char *device, const pa_sample_spec &spec, const pa_channel_map *map);
    void releaseStream();
    void fail(CaptureFailure::Reason reason, const QString &description) { fail(CaptureFailure{reason, description}); }
    void fail(const CaptureFailure &failure);
    // The server's last error in its own words; a refusal is told by its code, `otherwise` is
    // the reason of any other error.
    CaptureFailure serverFailure(CaptureFailure::Reason otherwise) const;

    const CaptureSource m_source;
    CaptureHandler &m_handler;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    AudioFormat m_format;
    size_t m_frameBytes = 0;
    // The call sound's output, whose monitor m_stream records.
    std::string m_output;
    // Guarded by the main loop's lock: the handler has had its first and its last call.
    bool m_started = false;
    bool m_ended = false;
    // Used by the owner's thread only.
    bool m_stopped = false;
};

std::optional<SampleType> sampleTypeOf(pa_sample_format_t format)
{
    switch (format) {
    case PA_SAMPLE_FLOAT32NE: return SampleType::float32;
    case PA_SAMPLE_S16NE: return SampleType::int16;
    case PA_SAMPLE_S32NE: return SampleType::int32;
    default: return std::nullopt;
    }
}

void PulseCaptureStream::open()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        fail(CaptureFailure::Reason::other, QStringLiteral("Could not start the sound server connection."));
        return;
    }
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quorvella");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.quorvella.app");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Quorvella", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        fail(CaptureFailure::Reason::other, QStringLiteral("Could not start the sound server connection."));
        return;
    }
    pa_context_set_state_callback(m_context, contextStateChanged, this);
    // Never spawn a sound server of our own: a missing server is an error to report.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(serverFailure(CaptureFailure::Reason::other));
        return;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0)
        fail(CaptureFailure::Reason::other, QStringLiteral("Could not start the sound server connection."));
}

void PulseCaptureStream::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_ended = true;
    releaseStream();
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the loop's thread: no callback of this stream runs after this line.
    pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
    m_context = nullptr;
    m_loop = nullptr;
}

// Called with the main loop's lock held, or on its thread.
void PulseCaptureStream::releaseStream()
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseCaptureStream::contextStateChanged(pa_context *context, void *self)
{
    auto *stream = static_cast<PulseCaptureStream *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // The call sound follows the default output, to a headset connected during the call.
        if (stream->m_source == CaptureSource::callSound) {
            pa_context_set_subscribe_callback(context, serverChanged, self);
            if (pa_operation *operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                pa_operation_unref(operation);
        }
        if (pa_operation *operation = pa_context_get_server_info(context, serverInfoArrived, self))
            pa_operation_unref(operation);
        else
            stream->fail(stream->serverFailure(CaptureFailure::Reason::other));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        stream->fail(stream->serverFailure(CaptureFailure::Reason::other));
        break;
    default:
        break;
    }
}

void PulseCaptureStream::serverInfoArrived(pa_context *context, const pa_server_info *info, void *self)
{
    auto *stream = static_cast<PulseCaptureStream *>(self);
    const bool callSound = stream->m_source == CaptureSource::callSound;
    const char *device = info ? (callSound ? info->default_sink_name : info->default_source_name) : nullptr;
    // A change of the server while the call sound is recorded: only a new default output matters.
    if (stream->m_stream && (!device || !*device || device == stream->m_output))
        return;
    if (!device || !*device) {
        stream->fail(CaptureFailure::Reason::noDevice,
                     callSound ? QStringLiteral("The sound server has no default output.")
                               : QStringLiteral("The sound server has no default input."));
        return;
    }
    pa_operation *operation = callSound ? pa_context_get_sink_info_by_name(context, device, sinkInfoArrived, self)
                                        : pa_context_get_source_info_by_name(context, device, sourceInfoArrived, self);
    if (operation)
        pa_operation_unref(operation);
    else
        stream->fail(stream->serverFailure(CaptureFailure::Reason::other));
}

void PulseCaptureStream::serverChanged(pa_context *context, pa_subscription_event_type_t type, uint32_t, void *self)
{
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
        return;
    if (pa_operation *operation = pa_context_get_server_info(context, serverInfoArrived, self))
        pa_operation_unref(operation);
}

void PulseCaptureStream::sinkInfoArrived(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *stream = static_cast<PulseCaptureStream *>(self);
    if (eol < 0) {
        // A default output that went away again before we got to it: the stream stays where it is.
        if (!stream->m_stream)
            stream->fail(stream->serverFailure(CaptureFailure::Reason::noDevice));
        return;
    }
    if (!info || stream->m_ended || info->name == stream->m_output)
        return;
    if (stream->m_stream) {
        qCInfo(lcQuorvella).noquote()
            << QStringLiteral("SystemAudioCapture: the default output is now %1; recording its sound")
                   .arg(QString::fromUtf8(info->name));
        stream->releaseStream();
    }
    stream->m_output = info->name;
    stream->connectStream(info->monitor_source_name, callSoundSpec, nullptr);
}

void PulseCaptureStream::sourceInfoArrived(pa_context *, const pa_source_info *info, int eol, void *self)
{
    auto *stream = static_cast<PulseCaptureStream *>(self);
    if (eol < 0) {
        stream->fail(stream->serverFailure(CaptureFailure::Reason::noDevice));
        return;
    }
    if (!info)
        return;
    // A default input that monitors an output would record the call a second time as "You".
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        stream->fail(CaptureFailure::Reason::noDevice, QStringLiteral("The default input is the monitor of an output."));
        return;
    }
    if (!pa_sample_spec_valid(&info->sample_spec)) {
        stream->fail(CaptureFailure::Reason::noDevice, QStringLiteral("The default input has no valid format."));
        return;
    }
    // Take the input in its own rate and layout; formats other than 16/32-bit integer and
    // float are converted to float by the server.
    pa_sample_spec spec = info->sample_spec;
    if (!sampleTypeOf(spec.format))
        spec.format = PA_SAMPLE_FLOAT32NE;
    stream->connectStream(info->name, spec, &info->channel_map);
}

void PulseCaptureStream::connectStream(const char *device, const pa_sample_spec &spec, const pa_channel_map *map)
{
    if (m_ended || m_stream)
        return;
    const char *name = m_source == CaptureSource::callSound ? "Quorvella call sound" : "Quorvella microphone";
    m_stream = pa_stream_new(m_context, name, &spec, map);
    if (!m_stream) {
        fail(serverFailure(CaptureFailure::Reason::other));
        return;
    }
    m_format = AudioFormat{double(spec.rate), int(spec.channels), *sampleTypeOf(spec.format)};
    m_frameBytes = pa_frame_size(&spec);
    pa_stream_set_state_callback(m_stream, streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, streamReadable, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(fragmentMicroseconds, &spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, device, &attributes, flags) < 0)
        fail(serverFailure(CaptureFailure::Reason::other));
}

void PulseCaptureStream::streamStateChanged(pa_stream *pulseStream, void *self)
{
    auto *stream = static_cast<PulseCaptureStream *>(self);
    switch (pa_stream_get_state(pulseStream)) {
    case PA_STREAM_READY:
        // A stream that moved on to a new default output runs on for the handler.
        if (!stream->m_ended && !stream->m_started) {
            stream->m_started = true;
            stream->m_handler.captureStarted();
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        stream->fail(stream->serverFailure(CaptureFailure::Reason::other));
        break;
    default:
        break;
    }
}

void PulseCaptureStream::streamReadable(pa_stream *pulseStream, size_t, void *self)
{
    auto *stream = static_cast<PulseCaptureStream *>(self);
    while (pa_stream_readable_size(pulseStream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(pulseStream, &data, &bytes) < 0) {
            stream->fail(stream->serverFailure(CaptureFailure::Reason::other));
            return;
        }
        if (bytes == 0)
            return;
        // A hole in the stream (no data) holds nothing to write.
        if (data && !stream->m_ended)
            stream->m_handler.captureAudio(AudioBlock{stream->m_format, data, qint64(bytes / stream->m_frameBytes)});
        pa_stream_drop(pulseStream);
    }
}

void PulseCaptureStream::fail(const CaptureFailure &failure)
{
    if (m_ended)
        return;
    m_ended = true;
    m_handler.captureFailed(failure);
}

CaptureFailure PulseCaptureStream::serverFailure(CaptureFailure::Reason otherwise) const
{
    const int error = m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
    // Access denied: the server's authentication or access control turned us away. Connection
    // refused: no server where we may connect, as inside a sandbox that does not reach it.
    const bool refused = error == PA_ERR_ACCESS || error == PA_ERR_CONNECTIONREFUSED;
    // Killed: the server ended our stream because its device went away ("Entity killed").
    const CaptureFailure::Reason reason = refused ? CaptureFailure::Reason::refused
        : error == PA_ERR_KILLED                  ? CaptureFailure::Reason::disconnected
                                                  : otherwise;
    return CaptureFailure{reason, QString::fromUtf8(pa_strerror(error))};
}

} // namespace

std::unique_ptr<CaptureStream> PulseAudioServer::openCapture(CaptureSource source, CaptureHandler &handler)
{
    auto stream = std::make_unique<PulseCaptureStream>(source, handler);
    stream->open();
    return stream;
}
