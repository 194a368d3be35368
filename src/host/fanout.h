// Several sinks as one: the PC has a single sink, and a host that wants more than one output
// hands it one of these. Each call goes to the sinks in the order they were added.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/sink.h"

namespace host {

class Fanout : public platform::Sink {
  public:
    Fanout() = default;
    Fanout(std::initializer_list<platform::Sink*> sinks) : sinks_(sinks) {}
    void add(platform::Sink* sink) { sinks_.push_back(sink); }

    void frame(const platform::Frame& frame) override {
        for (platform::Sink* s : sinks_)
            s->frame(frame);
    }
    void audio(uint64_t t, const float* stereo, size_t frames) override {
        for (platform::Sink* s : sinks_)
            s->audio(t, stereo, frames);
    }
    void event(const platform::ShowEvent& event) override {
        for (platform::Sink* s : sinks_)
            s->event(event);
    }
    bool wantsAudio() const override {
        for (const platform::Sink* s : sinks_) {
            if (s->wantsAudio())
                return true;
        }
        return false;
    }
    void alarm(uint64_t now) override {
        for (platform::Sink* s : sinks_)
            s->alarm(now);
    }

  private:
    std::vector<platform::Sink*> sinks_;
};

}  // namespace host
