/*
 * Both functions leave their ForgeSet untouched; defining either again elsewhere breaks the link.
 */
#include "scene_art_parts.h"
namespace forge::scene {
void forgeSormi(ForgeSet&) {}
void forgeHouses(ForgeSet&) {}
}
