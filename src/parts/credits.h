// The end credits: a fixed list of lines scrolled up the screen one row a frame, each new line
// drawn below the visible rows of the WorkBuffer so that it enters from the bottom edge.
#pragma once

struct BitmapFont;

constexpr int kCreditLineCount = 62;

extern const char* const CreditLines[kCreditLineCount];
extern BitmapFont* CreditsFont;

void creditsPart();
