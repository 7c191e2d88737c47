// SPDX-License-Identifier: GPL-2.0-or-later
// The game-wide record, the two stores and the context that joins them to the platform.
//
// Every numeric field is single precision, as the game's arithmetic has always been, with
// one deliberate exception: the two fields that hold clock readings are double, so that a
// stage timed after days of running still resolves a single timer tick.
#pragma once

#include <functional>
#include <string>

#include "maze/grid.h"
#include "maze/sprites.h"
#include "platform/platform.h"

namespace boppler {

struct GameState {
    float stage = 0;
    float score = 0;
    float hiScore = 0;
    float dotsLeft = 0;
    float playerX = 0;
    float playerY = 0;
    float chaserX = 0;
    float chaserY = 0;
    float chaserTick = 0;
    float blockStyle = 0;
    float caught = 0;
    float timeUp = 0;
    float frameDelay = 0;
    float timeLimit = 0;
    double stageStart = 0;  // clock reading
    float timeBonus = 0;
    double pauseStart = 0;  // clock reading
    float pausedFor = 0;
    std::string keyIn;
    std::string heldKey;
};

// Every field once, in order, for the state dump and anything else that walks the record.
#define BOPPLER_GAME_STATE_FIELDS(X) \
    X(stage) X(score) X(hiScore) X(dotsLeft) X(playerX) X(playerY) X(chaserX) X(chaserY) \
    X(chaserTick) X(blockStyle) X(caught) X(timeUp) X(frameDelay) X(timeLimit) \
    X(stageStart) X(timeBonus) X(pauseStart) X(pausedFor) X(keyIn) X(heldKey)

// Fixed tunables.
constexpr float baseTime = 200.0f;
constexpr float defaultFrameDelay = 0.03f;
constexpr float screenFrameDelay = 0.15f;
constexpr float speedStep = 0.01f;
constexpr float playerStartX = 2, playerStartY = 19;
constexpr float chaserStartX = 31, chaserStartY = 19;
constexpr float clearBonusPerSecond = 50;
constexpr float warningSeconds = 30;
constexpr std::string_view warningTune = "mb t255 l16 o4 bd";

// The screen a game shows, kept for tools that watch it play (the runner's events); play
// never reads it.
enum class Screen { Loading, Title, Play, StageClear, GameOver };

// One running game: the platform it talks to and everything it owns. Tests make as many
// of these side by side as they like.
struct Game {
    explicit Game(Platform& platform) : pf(platform) {}

    Platform& pf;
    GameState st;
    SpriteBank bank;
    MazeGrid grid;
    std::string levelFileName;
    float loadStepCount = 0;

    bool hiScoreRead = false;  // a quit request saves the best score only once it is known
    int hiScoreWrites = 0;
    Screen screen = Screen::Loading;  // set by the screens as they open and close (showScreen)
    std::function<void()> onScreen;   // called after each change of `screen`, for tools that watch
};

// Called by each screen as it opens and as it hands back to play.
inline void showScreen(Game& g, Screen screen) {
    g.screen = screen;
    if (g.onScreen) g.onScreen();
}

}  // namespace boppler
