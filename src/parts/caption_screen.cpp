/*
 * Builds a caption picture in WorkBuffer, wiping what an earlier part left there, and touches
 * palette and screen only once it is complete.
 */
#include "parts/caption_screen.h"

#include "assets/font.h"
#include "video/video.h"

void drawCaptionScreen(std::span<const Caption> captions) {
    fillBuffer(WorkBuffer, 0);
    setTextTarget(WorkBuffer);
    for (const Caption& caption : captions)
        drawText(caption.x, caption.y, caption.text, MainFont);
}

void showCaptionScreen(std::span<const Caption> captions) {
    drawCaptionScreen(captions);
    setMainPalette();
    flashPicture(WorkBuffer);
}
