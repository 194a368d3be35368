// The caption screens of the parts: the work buffer cleared to colour 0 with captions drawn on it
// in the main font, then flashed in over the main palette.
#pragma once

#include <span>

#include "parts/show_data.h"

// Clears the work buffer to colour 0, points the text target at it and draws the captions on it
// with the main font, in their order.
void drawCaptionScreen(std::span<const Caption> captions);
// drawCaptionScreen, then the main palette and the flash of the work buffer.
void showCaptionScreen(std::span<const Caption> captions);
