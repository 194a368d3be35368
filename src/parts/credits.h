// The end credits: a fixed list of lines scrolled up the screen one row a frame, each new line
// drawn below the visible rows of the WorkBuffer so that it enters from the bottom edge.
#pragma once

struct BitmapFont;

constexpr int kCreditLineCount = 62;
// The first 55 lines are drawn, each at column 0 of the first row below the screen.
constexpr int kCreditLinesDrawn = 55;
constexpr int kCreditLineX = 0;
// A line scrolls up by one row a frame for 24 frames before the next is drawn: the rows each
// line is given.
constexpr int kCreditRowsPerLine = 24;

extern const char* const CreditLines[kCreditLineCount];
extern BitmapFont* CreditsFont;

void creditsPart();
