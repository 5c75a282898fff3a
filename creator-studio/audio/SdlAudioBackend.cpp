// The device backend on SDL2 audio. SDL's dummy driver (SDL_AUDIODRIVER=dummy) stands in for a
// sound card in CI: it calls back on a timer and captures silence.
#include <SDL.h>

#include <atomic>
#include <mutex>

#include "audio/AudioBackend.h"

namespace quorvex::audio {

namespace {

// SDL's subsystem init and quit are not thread-safe; graphs may be made on several threads.
std::mutex& sdlInitLock() {
    // A function-local static is built on first use, and C++ makes that construction thread-safe.
    static std::mutex lock;
    return lock;
}

// At 48 kHz, 512 frames are about 10.7 ms per callback and 1024 frames about 21.3 ms. The output
// size is only a request, because open() lets SDL change it.
constexpr Uint16 kOutputDeviceFrames = 512;
constexpr Uint16 kInputDeviceFrames = 1024;

// Control calls open, unpause and close the devices, while SDL's device threads run the two static
// callbacks. Both sides meet at sink_, which is atomic. The channel counts are plain ints because
// open() writes them while the devices are still paused.
class SdlAudioBackend final : public AudioBackend {
  public:
    // The devices must be closed before the subsystem they belong to is released. SDL counts
    // subsystem inits, so this quit balances just the one init made by this object.
    ~SdlAudioBackend() override {
        close();
        if (initialised_) {
            std::lock_guard guard(sdlInitLock());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    AudioFormat inputFormat() override {
        if (probed_) return input_;
        // Set before the attempt, so a failed probe is remembered too: later calls return the
        // invalid default format without opening a device again.
        probed_ = true;
        if (!ensureInitialised()) return input_;
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = kInputDeviceFrames;
        // The probe device stays paused and is closed at once, so this callback has nothing to do.
        // A null callback would put SDL in its queueing mode instead.
        want.callback = &SdlAudioBackend::discardInput;
        const SDL_AudioDeviceID probe =
            SDL_OpenAudioDevice(nullptr, 1, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (probe == 0) return input_;
        SDL_CloseAudioDevice(probe);
        const AudioFormat format{static_cast<double>(have.freq), have.channels};
        if (format.isValid()) input_ = format;
        return input_;
    }

    std::optional<AudioFormat> open(bool withInput) override {
        // Makes a repeated open() start from no devices, so earlier device IDs are not leaked.
        close();
        if (!ensureInitialised()) return std::nullopt;
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kOutputDeviceFrames;
        want.callback = &SdlAudioBackend::renderCallback;
        want.userdata = this;
        // Rate, channel count and block size may follow the hardware, but a format change is not
        // allowed, so the callbacks can rely on 32-bit floats. SDL opens devices paused, and
        // nothing is rendered before resume().
        outputDevice_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                    SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (outputDevice_ == 0) return std::nullopt;
        outputChannels_ = have.channels;
        const AudioFormat format{static_cast<double>(have.freq), have.channels};
        if (!format.isValid()) {
            close();
            return std::nullopt;
        }
        const AudioFormat input = inputFormat();
        if (withInput && input.isValid()) {
            // Exactly the probed format (SDL converts if the device moved), so taps sized for it
            // stay right.
            SDL_AudioSpec wantIn{}, haveIn{};
            wantIn.freq = static_cast<int>(input.sampleRateHz);
            wantIn.format = AUDIO_F32SYS;
            wantIn.channels = static_cast<Uint8>(input.channelCount);
            wantIn.samples = kInputDeviceFrames;
            wantIn.callback = &SdlAudioBackend::captureCallback;
            wantIn.userdata = this;
            // A failure here leaves the ID at 0 and open() still succeeds with output alone;
            // isInputOpen() tells the two outcomes apart.
            inputDevice_ = SDL_OpenAudioDevice(nullptr, 1, &wantIn, &haveIn, 0);
            inputChannels_ = input.channelCount;
        }
        return format;
    }

    bool isInputOpen() const override { return inputDevice_ != 0; }

    void resume(AudioRenderSink& sink) override {
        // Published before unpausing, so the first callback already finds the sink.
        sink_.store(&sink, std::memory_order_release);
        if (outputDevice_ != 0) SDL_PauseAudioDevice(outputDevice_, 0);
        if (inputDevice_ != 0) SDL_PauseAudioDevice(inputDevice_, 0);
    }

    void close() override {
        // Closing waits for SDL's device thread, so no callback outlives this call.
        if (inputDevice_ != 0) SDL_CloseAudioDevice(inputDevice_);
        if (outputDevice_ != 0) SDL_CloseAudioDevice(outputDevice_);
        // Zeroed IDs make a second close() harmless, as when the destructor follows an explicit
        // one.
        inputDevice_ = 0;
        outputDevice_ = 0;
        sink_.store(nullptr, std::memory_order_release);
    }

  private:
    // A failed init leaves the flag false, so the next call tries again, while success is counted
    // once per object.
    bool ensureInitialised() {
        if (initialised_) return true;
        std::lock_guard guard(sdlInitLock());
        initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        return initialised_;
    }

    static void renderCallback(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioBackend*>(userdata);
        // SDL gives the length in bytes: 4096 bytes of stereo floats are 4096 / (4 * 2) = 512
        // frames.
        const auto frames = static_cast<std::uint32_t>(
            length / (sizeof(float) * static_cast<unsigned>(self->outputChannels_)));
        // SDL expects the whole stream to be filled. Without a sink it is zeroed, and all-zero
        // bytes read as 0.0f, which is silence.
        if (AudioRenderSink* sink = self->sink_.load(std::memory_order_acquire))
            sink->renderOutput(reinterpret_cast<float*>(stream), frames);
        else
            SDL_memset(stream, 0, length);
    }

    static void captureCallback(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioBackend*>(userdata);
        const auto frames = static_cast<std::uint32_t>(
            length / (sizeof(float) * static_cast<unsigned>(self->inputChannels_)));
        // Captured audio that arrives without a sink is dropped.
        if (AudioRenderSink* sink = self->sink_.load(std::memory_order_acquire))
            sink->deliverInput(reinterpret_cast<const float*>(stream), frames);
    }

    static void discardInput(void*, Uint8*, int) {}

    bool initialised_ = false;
    bool probed_ = false;
    AudioFormat input_{};
    SDL_AudioDeviceID outputDevice_ = 0;
    SDL_AudioDeviceID inputDevice_ = 0;
    int outputChannels_ = 0;
    int inputChannels_ = 0;
    std::atomic<AudioRenderSink*> sink_{nullptr};
};

}  // namespace

std::unique_ptr<AudioBackend> makeDeviceAudioBackend() {
    return std::make_unique<SdlAudioBackend>();
}

}  // namespace quorvex::audio
