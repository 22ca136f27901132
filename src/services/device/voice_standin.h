#pragma once
// Stand-in for the voice service: the local recorder's transmit switch, with a count of how
// often it was flipped. Nothing is recorded or sent. Main thread only.

#include "platform/voice.h"

namespace vantrel::device {

class VoiceStandIn final : public platform::VoiceService {
  public:
    /// Transmission starts on, as the match's voice button does.
    explicit VoiceStandIn(bool transmitting = true) : transmitting_(transmitting) {}
    void SetTransmit(bool on) override {
        if (on != transmitting_) ++switches_;
        transmitting_ = on;
    }
    bool IsTransmitting() const override { return transmitting_; }
    int switches() const { return switches_; }

  private:
    bool transmitting_;
    int switches_ = 0;
};

}  // namespace vantrel::device
