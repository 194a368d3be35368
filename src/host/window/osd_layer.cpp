/*
 * Keeps the display's scene rendered in a texture and redraws it only when the scene or size
 * changes. show() has to run before draw(), which copies just the bands show() found; release()
 * resets everything, so the next show() starts afresh.
 */
#include "host/window/osd_layer.h"

namespace host {

bool OsdLayer::show(SDL_Renderer* renderer, const OsdScene& scene, int width, int height) {
    if (scene == scene_ && width == width_ && height == height_ && texture_)
        return false;
    scene_ = scene;
    if (width != width_ || height != height_ || !texture_) {
        release();
        texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
        if (!texture_)
            return false;
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
        width_ = width;
        height_ = height;
        // release() above emptied scene_, so it is set again; otherwise draw() would take the
        // scene for empty and show nothing.
        scene_ = scene;
    }
    bands_.clear();
    if (!scene.empty()) {
        renderOsd(scene, width_, height_, &pixels_);
        // The pitch is four bytes per RGBA pixel: 3840 for a width of 960.
        SDL_UpdateTexture(texture_, nullptr, pixels_.data(), width_ * 4);
        bands_ = osdBands(pixels_, width_, height_);
    }
    return true;
}

void OsdLayer::draw(SDL_Renderer* renderer, const SDL_Rect& picture) const {
    if (!texture_ || scene_.empty())
        return;
    for (const OsdBand& band : bands_) {
        const SDL_Rect from = {band.x, band.y, band.width, band.height};
        const SDL_Rect to = {picture.x + band.x, picture.y + band.y, band.width, band.height};
        SDL_RenderCopy(renderer, texture_, &from, &to);
    }
}

void OsdLayer::release() {
    if (texture_)
        SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    width_ = height_ = 0;
    scene_ = OsdScene{};
    bands_.clear();
}

}  // namespace host
