#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "audio/AudioGraph.h"
#include "coop/KytLiveVoiceLoopbackAuditV1170.h"

// The audio end of co-op voice: captures the microphone into ADPCM voice packets while the
// speaker is audible, and plays squadmates' packets placed in 3D on one 16 kHz stereo player.
//
// Start, stop and ingest are for one thread (the main thread), not concurrently with each other.
class KytLive3DProximityVoiceEngineV1170 {
  public:
    // Receives each outgoing packet and its level in [0, 1]. Runs on the audio capture thread:
    // the bytes are valid only during the call, and the owner must hop to its own thread before
    // touching shared state. It must not call back into this engine.
    using EncodedVoicePacketCallback =
        std::function<void(std::span<const std::uint8_t> packet, float level)>;

    static constexpr double kVoiceSampleRateHz = 16000;
    static constexpr std::uint32_t kCaptureBlockFrames = 1024;

    // Builds the graph objects on the platform's devices without opening them.
    KytLive3DProximityVoiceEngineV1170();
    // The same on other devices (offline ones in tests).
    explicit KytLive3DProximityVoiceEngineV1170(
        std::unique_ptr<quorvex::audio::AudioBackend> backend);
    ~KytLive3DProximityVoiceEngineV1170();
    KytLive3DProximityVoiceEngineV1170(const KytLive3DProximityVoiceEngineV1170&) = delete;
    KytLive3DProximityVoiceEngineV1170& operator=(const KytLive3DProximityVoiceEngineV1170&) =
        delete;

    // Starts playback, and capture when there is an input device. No-op while running; a device
    // failure leaves the engine stopped and reports nothing. Never attaches the player or
    // installs the tap twice, however often it is called.
    void startLiveCaptureAndPlayback();
    // Stops capture and playback; no-op while stopped. After return no packet callback runs.
    void stop();
    bool isRunning() const { return isRunning_.load(std::memory_order_acquire); }

    // Decodes a squadmate's packet, places it for the listener and queues it after every packet
    // before it. Ignored while stopped, and for anything that is not a voice packet.
    void ingestRemoteVoicePacket(std::span<const std::uint8_t> packet,
                                 std::array<float, 3> listenerPos,
                                 std::array<float, 3> listenerRight,
                                 std::array<float, 3> speakerPos, int occludingWalls);

    // Replaces the outgoing-packet callback (empty to clear). Safe while running; waits for a
    // call in progress to return, so it must not be called from inside the callback.
    void setOnEncodedVoicePacket(EncodedVoicePacketCallback callback);

    // Runs codec, spatial mix and state packet on a synthetic voice; no devices, no instance.
    static KytLiveVoiceLoopbackAuditV1170 runSelfTestLoopbackVerification();

    quorvex::audio::AudioGraph& audioEngine() { return *audioEngine_; }
    quorvex::audio::AudioPlayerNode& playerNode() { return *playerNode_; }
    quorvex::audio::AudioFormat stereoFormat() const { return stereoFormat_; }

  private:
    // What the capture step on the audio thread works with.
    struct Capture;

    std::unique_ptr<quorvex::audio::AudioGraph> audioEngine_;
    std::shared_ptr<quorvex::audio::AudioPlayerNode> playerNode_;
    quorvex::audio::AudioFormat stereoFormat_{kVoiceSampleRateHz, 2};
    std::atomic<bool> isRunning_{false};
    std::unique_ptr<Capture> capture_;
};
