// Hands the show's part events and the clock's alarm to the transport, and carries out what it
// decides: the outputs open when the run reaches its start (--start, or a seek's target), and
// --end ends the show. Times are caught exactly with the clock's alarm.
#pragma once

#include <functional>

#include "host/transport/transport.h"
#include "platform/sink.h"

namespace host {

class TransportFeed : public platform::Sink {
  public:
    Transport* transport = nullptr;
    std::function<void(const TransportEffect&)> goLive;  // the run reached its start

    // Sets the clock's alarm at the next moment the transport must act at by itself (after each
    // reset and each alarm).
    void armAlarm() const;

    void alarm(uint64_t now) override;
    void event(const platform::ShowEvent& e) override;

    // After every sink has had the event: a part's end that is --end ends the show here.
    void eventDelivered();

    void beginRun() { endAfterEvent_ = false; }

  private:
    bool endAfterEvent_ = false;
    // Ends the show here (see platform::ProgramExit).
    [[noreturn]] void stop();
};

}  // namespace host
