/*
 * Captures what the speakers play by recording the default sink's monitor source.
 * open_default_output asks the server for that sink on a short-lived connection, picks a sample
 * type that can be read, and opens a second, recording connection in that type. The resulting
 * PulseStream owns this connection and a thread that hands each block to the callback. Dropping
 * the stream stops the thread before the connection is freed.
 */
#include "core/platform/linux/pulse_loopback_audio.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/lifecycle/named_thread.h"

namespace tallowin {
namespace {

constexpr const char* kNoSpeakers = "No speakers or headphones were found.";

struct DefaultSink {
  pa_sample_spec sample_spec{};
  std::string monitor;
};

// Asks the sound server for its default sink; nothing when there is none.
std::optional<DefaultSink> find_default_sink() {
  // This loop runs only inside the iterate calls below, on the calling thread, so the callbacks
  // can write to the local `query` without a lock.
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tallowin");
  struct Query {
    std::string sink_name;
    std::optional<DefaultSink> sink;
    int pending = 0;
  } query;
  // Blocks in each iteration until something happens; gives false when the loop itself fails
  // before `done` holds.
  auto run_until = [&](auto done) {
    while (!done())
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    return true;
  };
  // NOAUTOSPAWN keeps the query from starting a sound server where none runs. The wait also ends
  // when the connection fails, hence the second look at the state afterwards.
  bool ready = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 && run_until([&] {
                 auto state = pa_context_get_state(context);
                 return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
               }) &&
               pa_context_get_state(context) == PA_CONTEXT_READY;
  if (ready) {
    query.pending = 1;
    // Dropping the reference does not cancel the request; the callback still runs during
    // run_until.
    pa_operation_unref(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* q = static_cast<Query*>(data);
          // The server's strings last only as long as the callback, so the name is copied.
          if (info && info->default_sink_name) q->sink_name = info->default_sink_name;
          q->pending = 0;
        },
        &query));
    run_until([&] { return query.pending == 0; });
  }
  if (ready && !query.sink_name.empty()) {
    query.pending = 1;
    pa_operation_unref(pa_context_get_sink_info_by_name(
        context, query.sink_name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* q = static_cast<Query*>(data);
          // The callback runs once for the sink and once more with `eol` set; an error, such as an
          // unknown name, sets it too. Only that last call ends the wait, and without a sink
          // before it the result stays empty.
          if (eol) {
            q->pending = 0;
          } else if (info && info->monitor_source_name) {
            q->sink = DefaultSink{info->sample_spec, info->monitor_source_name};
          }
        },
        &query));
    run_until([&] { return query.pending == 0; });
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return query.sink;
}

// The sample type a sink format is read as, or the format's short name.
std::optional<SampleType> readable_type(pa_sample_format_t format, std::string& name) {
  // Both byte orders map to one type because the stream is opened in native order and the server
  // converts. `name` is set only for formats that are refused.
  switch (format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleType::kS16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleType::kS32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleType::kF32;
    case PA_SAMPLE_U8:
      name = "u8";
      return std::nullopt;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      name = "i24";
      return std::nullopt;
    default:
      name = pa_sample_format_to_string(format) ? pa_sample_format_to_string(format) : "unknown";
      return std::nullopt;
  }
}

// The machine's own byte order for each type. readable_type never gives kU16, so that case does
// not arise from a sink.
pa_sample_format_t native_format(SampleType type) {
  switch (type) {
    case SampleType::kS16:
    case SampleType::kU16:
      return PA_SAMPLE_S16NE;
    case SampleType::kS32:
      return PA_SAMPLE_S32NE;
    case SampleType::kF32:
      return PA_SAMPLE_FLOAT32NE;
  }
  return PA_SAMPLE_FLOAT32NE;
}

// Reads the monitor on its own thread, 10 ms at a time, until dropped.
class PulseStream final : public LoopbackStream {
 public:
  PulseStream(pa_simple* stream, std::size_t block_bytes, LoopbackAudio::BlockCallback on_block)
      : stream_(stream),
        reader_(spawn_named_thread("speaker-audio", [this, block_bytes, on_block = std::move(on_block)] {
          // One buffer serves every block, so the callback's pointer holds good only during the
          // call. It runs on this thread, and a failed read ends the loop.
          std::vector<std::uint8_t> block(block_bytes);
          int error = 0;
          while (running_ && pa_simple_read(stream_, block.data(), block.size(), &error) >= 0)
            on_block(block.data(), block.size());
        })) {}
  ~PulseStream() override {
    // The flag is seen only between reads, so the join waits for the current read and callback.
    // Freeing the stream must come after it, as the thread still uses the stream until then. The
    // callback must not drop the stream, or the thread would join itself.
    running_ = false;
    reader_.join();
    pa_simple_free(stream_);
  }

 private:
  pa_simple* stream_;
  std::atomic<bool> running_{true};
  // Declared last so that `stream_` and `running_` are set before the thread starts reading them.
  std::thread reader_;
};

}  // namespace

Result<std::unique_ptr<LoopbackStream>> PulseLoopbackAudio::open_default_output(BlockCallback on_block,
                                                                                LoopbackFormat& format) {
  auto sink = find_default_sink();
  if (!sink) return Failure{kNoSpeakers};
  std::string name;
  auto type = readable_type(sink->sample_spec.format, name);
  if (!type) return Failure{"The speakers use a sound format Tallowin cannot read (" + name + ")."};

  // Rate and channel count stay the sink's. At 48000 Hz with two S16 channels a frame is 4 bytes
  // and a block 480 frames, so 1920 bytes.
  pa_sample_spec sample_spec{native_format(*type), sink->sample_spec.rate, sink->sample_spec.channels};
  // Blocks of 10 ms, like an audio device's own period; the server's default
  // would hand over seconds at a time.
  const std::size_t block_bytes = pa_frame_size(&sample_spec) * std::max(1u, sample_spec.rate / 100);
  pa_buffer_attr buffering{};
  // The value -1 leaves a setting to the server. Only `fragsize` sets how much a recording
  // delivers at a time; `tlength`, `prebuf` and `minreq` concern playback.
  buffering.maxlength = static_cast<std::uint32_t>(-1);
  buffering.tlength = static_cast<std::uint32_t>(-1);
  buffering.prebuf = static_cast<std::uint32_t>(-1);
  buffering.minreq = static_cast<std::uint32_t>(-1);
  buffering.fragsize = static_cast<std::uint32_t>(block_bytes);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "Tallowin", PA_STREAM_RECORD, sink->monitor.c_str(), "Speaker capture",
                                    &sample_spec, nullptr, &buffering, &error);
  if (!stream) return Failure{std::string("Could not listen to the speakers: ") + pa_strerror(error)};
  // `format` is filled in only on success; after a failure it keeps the caller's values.
  format = {*type, sample_spec.channels, sample_spec.rate};
  return std::unique_ptr<LoopbackStream>(std::make_unique<PulseStream>(stream, block_bytes, std::move(on_block)));
}

}  // namespace tallowin
