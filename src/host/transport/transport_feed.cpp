/*
 * Passes alarms and part events to the transport, calls goLive when a run reaches its start, and
 * ends the show by throwing ProgramExit: at once for an alarm, but only in eventDelivered for a
 * part's end.
 */
#include "host/transport/transport_feed.h"

#include "platform/dos.h"
#include "platform/machine.h"

namespace host {

void TransportFeed::armAlarm() const {
    platform::machine().setAlarm(transport->nextAlarm());
}

void TransportFeed::alarm(uint64_t now) {
    const TransportEffect effect = transport->alarm(now);
    if (effect.goLive && goLive)
        goLive(effect);
    if (effect.end)
        stop();
    armAlarm();
}

void TransportFeed::event(const platform::ShowEvent& e) {
    if (e.kind != platform::ShowEvent::Kind::Part)
        return;
    if (e.begin) {
        const TransportEffect effect = transport->partBegin(e.t, e.name);
        if (effect.goLive && goLive)
            goLive(effect);
        return;
    }
    const TransportEffect effect = transport->partEnd(e.t);
    if (effect.goLive && goLive)
        goLive(effect);
    if (effect.end)
        endAfterEvent_ = true;
}

void TransportFeed::eventDelivered() {
    if (endAfterEvent_) {
        // Cleared first, because stop() throws and nothing after it runs.
        endAfterEvent_ = false;
        stop();
    }
}

void TransportFeed::stop() {
    throw platform::ProgramExit{0};
}

}  // namespace host
