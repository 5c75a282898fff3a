#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"

KytSoundKyt4AdaptiveMusicEngineV950& KytSoundKyt4AdaptiveMusicEngineV950::shared() {
    // Never destroyed: shared services live until the process ends, and playback threads may
    // still hold it during exit.
    static auto* engine = new KytSoundKyt4AdaptiveMusicEngineV950();
    return *engine;
}

KytMusicIntensityStateV950 KytSoundKyt4AdaptiveMusicEngineV950::currentState() const {
    std::lock_guard guard(lock_);
    return currentState_;
}

double KytSoundKyt4AdaptiveMusicEngineV950::targetBPM() const {
    std::lock_guard guard(lock_);
    return targetBPM_;
}

void KytSoundKyt4AdaptiveMusicEngineV950::setIntensity(KytMusicIntensityStateV950 state) {
    std::lock_guard guard(lock_);
    currentState_ = state;
    targetBPM_ = KytMusicIntensityStateV950s::tempoBPM(state);
}
