// The NOPs part: the title "10.000" / "REALTIME" / "NOPS" built up line by line with a flash for
// each, then a free-running counter from 0 to 10000, held for two seconds, then an empty flash.
#include "assets/font.h"
#include "parts/caption_screen.h"
#include "parts/parts.h"
#include "parts/show_data.h"
#include "video/video.h"

namespace {

constexpr const char* kTitleCount = "10.000";
constexpr int kTitleCountX = 130;
constexpr int kTitleCountY = 40;
constexpr const char* kTitleRealtime = "REALTIME";
constexpr int kTitleRealtimeX = 110;
constexpr int kTitleRealtimeY = 80;
constexpr const char* kTitleNops = "NOPS";
constexpr int kTitleNopsX = 135;
constexpr int kTitleNopsY = 120;

constexpr int kCounterX = 130;
constexpr int kCounterY = 40;
constexpr const char* kCounterNops = "NOPS";
constexpr int kCounterNopsX = 132;
constexpr int kCounterNopsY = 80;
constexpr const char* kCounterExecuted = "EXECUTED";
constexpr int kCounterExecutedX = 108;
constexpr int kCounterExecutedY = 120;

constexpr int kCounterEnd = 10000;
constexpr int kCounterStep = 10;
constexpr int kTitlePauseRetraces = 20;
constexpr int kHoldRetraces = 140;

void waitRetraces(int count) {
    for (int i = 0; i < count; ++i)
        waitRetrace();
}

}  // namespace

const Caption NopsCaptions[5] = {{kTitleCount, kTitleCountX, kTitleCountY},
                                 {kTitleRealtime, kTitleRealtimeX, kTitleRealtimeY},
                                 {kTitleNops, kTitleNopsX, kTitleNopsY},
                                 {kCounterNops, kCounterNopsX, kCounterNopsY},
                                 {kCounterExecuted, kCounterExecutedX, kCounterExecutedY}};
const CounterCaption NopsCounter = {kCounterX, kCounterY, kCounterEnd, kCounterStep};

void nopsPart() {
    // The first line comes with the main palette; the other two are drawn onto the same screen.
    showCaptionScreen(std::span(NopsCaptions).first(1));
    waitRetraces(kTitlePauseRetraces);
    drawText(kTitleRealtimeX, kTitleRealtimeY, kTitleRealtime, MainFont);
    flashPicture(WorkBuffer);
    waitRetraces(kTitlePauseRetraces);
    drawText(kTitleNopsX, kTitleNopsY, kTitleNops, MainFont);
    flashPicture(WorkBuffer);
    waitRetraces(kTitlePauseRetraces);

    for (int n = 0; n <= kCounterEnd; n += kCounterStep) {
        fillBuffer(WorkBuffer, 0);
        drawNumber(kCounterX, kCounterY, n, MainFont);
        drawText(kCounterNopsX, kCounterNopsY, kCounterNops, MainFont);
        drawText(kCounterExecutedX, kCounterExecutedY, kCounterExecuted, MainFont);
        showPicture(WorkBuffer);
    }

    waitRetraces(kHoldRetraces);
    fillBuffer(WorkBuffer, 0);
    flashPicture(WorkBuffer);
}
