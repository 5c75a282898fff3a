#pragma once

#include <array>
#include <string>
#include <utility>

// One voice participant as the lobby and the spatial mixer see it. Plain value type; the id is
// fixed at creation, everything else may change as the participant moves and talks.
class KytProximityVoiceSpeakerV1020 {
  public:
    KytProximityVoiceSpeakerV1020(std::string id, std::string displayName,
                                  std::array<float, 3> worldPosition,
                                  std::array<float, 3> worldVelocity, int occludingWalls,
                                  bool isMuted, bool isLocalPlayer, float voiceActivityLevel)
        : displayName(std::move(displayName)),
          worldPosition(worldPosition),
          worldVelocity(worldVelocity),
          occludingWalls(occludingWalls),
          isMuted(isMuted),
          isLocalPlayer(isLocalPlayer),
          voiceActivityLevel(voiceActivityLevel),
          id_(std::move(id)) {}

    const std::string& id() const { return id_; }

    std::string displayName;
    std::array<float, 3> worldPosition;  // world units
    std::array<float, 3> worldVelocity;  // world units per second
    int occludingWalls;                  // walls between this speaker and the local listener
    bool isMuted;
    bool isLocalPlayer;
    float voiceActivityLevel;  // 0-1

    bool operator==(const KytProximityVoiceSpeakerV1020&) const = default;

  private:
    std::string id_;
};
