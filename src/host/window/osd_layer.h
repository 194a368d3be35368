// The on-screen display as the window shows it: the scene drawn into a texture of the picture's
// size, blended over the picture band by band (only the rows that hold something).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/osd/osd.h"
#include "host/osd/osd_render.h"

namespace host {

class OsdLayer {
  public:
    OsdLayer() = default;
    OsdLayer(const OsdLayer&) = delete;
    OsdLayer& operator=(const OsdLayer&) = delete;
    ~OsdLayer() { release(); }

    // Draws `scene` anew into the texture when it differs from what the texture holds or the
    // picture's size changed; true when it did (the window then needs composing).
    bool show(SDL_Renderer* renderer, const OsdScene& scene, int width, int height);
    // Blends the display over the picture at `picture`.
    void draw(SDL_Renderer* renderer, const SDL_Rect& picture) const;
    // Lets the texture go (before its renderer does); the next show() makes a new one.
    void release();

    const OsdScene& scene() const { return scene_; }

  private:
    OsdScene scene_;  // what the texture holds
    SDL_Texture* texture_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<OsdBand> bands_;
};

}  // namespace host
