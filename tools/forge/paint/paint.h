// The forge's painting toolkit in one include: colours and vectors, palettes and dithering,
// random numbers and noise, coverage masks painted into indexed pictures, signed distances,
// shading, and the full-colour canvas with its reduction to 256 colours.
#pragma once

#include "paint/canvas.h"
#include "paint/coverage.h"
#include "paint/distance.h"
#include "paint/geometry.h"
#include "paint/palette.h"
#include "paint/random.h"
#include "paint/shading.h"
