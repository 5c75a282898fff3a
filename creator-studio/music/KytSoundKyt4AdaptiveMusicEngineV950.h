#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AudioGraph.h"
#include "music/KytAdaptiveMusicMixSnapshotV950.h"
#include "music/KytMusicIntensityStateV950.h"

// The adaptive music engine: four procedural stems (detuned triad pad, eighth-note pulse bass,
// pitch-swept kick, swelling two-partial lead) mixed per intensity state.
//
// Offline synthesis lives in KytMusicStemSynthesis.cpp; live looping playback is separate code
// built on the same synthesis.
class KytSoundKyt4AdaptiveMusicEngineV950 {
  public:
    struct StemGains {
        float pad;
        float bass;
        float perc;
        float lead;
        bool operator==(const StemGains&) const = default;
    };

    struct StemBuffer {
        std::vector<float> samplesL;  // planar, linear amplitude in [-0.95, 0.95]
        std::vector<float> samplesR;  // same length as samplesL
        KytAdaptiveMusicMixSnapshotV950 snapshot;
    };

    // Makes the devices live playback opens; the platform's by default.
    using AudioBackendFactory = std::function<std::unique_ptr<quorvex::audio::AudioBackend>()>;

    // A fresh engine: ambientExploration at 92 BPM (not the state's 88) until setIntensity.
    KytSoundKyt4AdaptiveMusicEngineV950();
    // The same, with live playback on devices from `makeBackend` (offline ones in tests).
    explicit KytSoundKyt4AdaptiveMusicEngineV950(AudioBackendFactory makeBackend);
    ~KytSoundKyt4AdaptiveMusicEngineV950();
    KytSoundKyt4AdaptiveMusicEngineV950(const KytSoundKyt4AdaptiveMusicEngineV950&) = delete;
    KytSoundKyt4AdaptiveMusicEngineV950& operator=(const KytSoundKyt4AdaptiveMusicEngineV950&) =
        delete;

    // The process-wide engine, created on first use. Safe to call from any thread.
    static KytSoundKyt4AdaptiveMusicEngineV950& shared();

    // Safe to call from any thread.
    KytMusicIntensityStateV950 currentState() const;
    double targetBPM() const;

    // Sets the state and its tempo under the lock; nothing else.
    void setIntensity(KytMusicIntensityStateV950 state);

    // The state's four stem gains. Pure.
    static StemGains stemGains(KytMusicIntensityStateV950 state);

    // Synthesizes max(trunc(durationSec * sampleRate), 1024) stereo frames of the state, on the
    // caller's thread; calls setIntensity(state) first. Several calls may run concurrently; each
    // reports the tempo of the latest setIntensity on this engine. Preconditions: durationSec and
    // sampleRate finite, sampleRate > 0, their product fits a signed 64-bit integer.
    StemBuffer synthesizeStemBuffer(KytMusicIntensityStateV950 state, double durationSec,
                                    double sampleRate);

    // Live playback (KytAdaptiveScorePlayback.cpp). Sets the state; unless dryRun, loops four
    // seconds of it at volume 0.24, replacing whatever loop played, at once. The graph is built on
    // the first non-dry call and reused. When the output device cannot start, nothing is
    // scheduled and isPlaying() keeps its value. Blocks for the synthesis; one thread at a time.
    void startAdaptiveScore(KytMusicIntensityStateV950 state, bool dryRun);
    // True once a loop has started; nothing clears it. Safe to call from any thread.
    bool isPlaying() const { return isPlaying_.load(std::memory_order_acquire); }
    // The playback graph and its one player node; null until the first non-dry start. Same thread
    // as startAdaptiveScore.
    quorvex::audio::AudioGraph* audioEngine() const { return audioEngine_.get(); }
    quorvex::audio::AudioPlayerNode* playerNode() const { return playerNode_.get(); }

  private:
    mutable std::mutex lock_;
    KytMusicIntensityStateV950 currentState_ = KytMusicIntensityStateV950::ambientExploration;
    double targetBPM_ = 92;

    AudioBackendFactory makeBackend_;
    std::atomic<bool> isPlaying_{false};
    std::unique_ptr<quorvex::audio::AudioGraph> audioEngine_;
    std::shared_ptr<quorvex::audio::AudioPlayerNode> playerNode_;
};
